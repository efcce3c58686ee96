/*
 * Checks the shared file-reading behaviour of CAudioFileSource through a subclass that sets the
 * sample format by hand. The cases are whole frames only, reuse of a caller's block, failure while
 * the format is unknown, refusal of missing, unnamed and non-regular paths, and the wide-character
 * file helpers. Each test writes its own fixture into a temporary directory.
 */
#include <QTest>

#include <cstdlib>

#include "engine/audio/audiofilesource.h"
#include "engine/audio/widefile.h"
#include "tests/support/leftoverfile.h"
#include "tests/support/smfbuilder.h"
#include "tests/support/watchdog.h"
#include "tests/support/wavfixture.h"

// A file source whose format is stated by the test, as a subclass would fill it from a header.
class RawSource : public CAudioFileSource
{
public:
    using CAudioFileSource::CAudioFileSource;
    // The tests call this after open, so opening needs no format; reads made without it fail, as
    // unknownFormatFailsEveryRead shows.
    void setFormat(int bits, int channels)
    {
        m_bitsPerSample = bits;
        m_channels = channels;
    }
};

class TestAudioFileSource : public QObject
{
    Q_OBJECT
private slots:
    void dropsTrailingPartialFrame();
    void readsIntoGivenBlock();
    void unknownFormatFailsEveryRead();
    void missingFileFailsToOpen();
    void onlyARegularFileOpens_data();
    void onlyARegularFileOpens();
    void wideHelpersUsePlatformEncoding();
};

static std::wstring wide(const QString &path)
{
    return path.toStdWString();
}

void TestAudioFileSource::dropsTrailingPartialFrame()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("ten.raw");
    // Five 16-bit samples are 10 bytes; with two channels a frame is 4 bytes, so only 2 frames are
    // whole and the last 2 bytes are never delivered.
    QVERIFY(fixture::writeFile(path, fixture::pcm16({1, 2, 3, 4, 5})));
    RawSource source(wide(path).c_str());
    QVERIFY(source.open());
    source.setFormat(16, 2);

    void *block = nullptr;
    QCOMPARE(source.read(&block, 100), int64_t(2));
    QCOMPARE(fixture::samples16(QByteArray(static_cast<const char *>(block), 8)), (QVector<qint16>{1, 2, 3, 4}));
    free(block);
    block = nullptr;
    // Once the data is used up the read returns 0, leaves the block null and sets the end flag.
    QCOMPARE(source.read(&block, 100), int64_t(0));
    QVERIFY(!block);
    QVERIFY(source.isEof());
}

void TestAudioFileSource::readsIntoGivenBlock()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("six.raw");
    QVERIFY(fixture::writeFile(path, fixture::pcm16({6, 5, 4, 3, 2, 1})));
    RawSource source(wide(path).c_str());
    QVERIFY(source.open());
    source.setFormat(16, 1);
    // The caller's 8-byte block holds exactly 4 mono frames; the pointer check proves the source
    // filled it in place rather than replacing it.
    void *block = malloc(4 * 2);
    void *given = block;
    QCOMPARE(source.read(&block, 4), int64_t(4));
    QCOMPARE(block, given);
    QCOMPARE(fixture::samples16(QByteArray(static_cast<const char *>(block), 8)), (QVector<qint16>{6, 5, 4, 3}));
    free(block);
}

void TestAudioFileSource::unknownFormatFailsEveryRead()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("any.raw");
    QVERIFY(fixture::writeFile(path, fixture::pcm16({1, 2})));
    RawSource source(wide(path).c_str());
    QVERIFY(source.open());
    for (int attempt = 0; attempt < 2; ++attempt) {
        void *block = nullptr;
        // No format was set, so each read returns -1, distinct from the 0 of end of data, and
        // allocates nothing; the second attempt shows the failure persists.
        QCOMPARE(source.read(&block, 1), int64_t(-1));
        QVERIFY(!block);
    }
}

void TestAudioFileSource::missingFileFailsToOpen()
{
    QTemporaryDir dir;
    RawSource source(wide(dir.filePath("absent.raw")).c_str());
    QVERIFY(!source.open());
    // A null path is refused like a missing file.
    RawSource nameless(nullptr);
    QVERIFY(!nameless.open());
}

void TestAudioFileSource::onlyARegularFileOpens_data()
{
    QTest::addColumn<QString>("kind");
    // A recording the person picked that was a pipe held the conversion for ever.
    QTest::newRow("a pipe") << "pipe";
    QTest::newRow("a link to a pipe") << "link to a pipe";
    QTest::newRow("a folder") << "folder";
}

void TestAudioFileSource::onlyARegularFileOpens()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString path = dir.filePath("Train.wav");
    // A folder is made directly; the pipe kinds come from writeLeftover, chosen by the kind text.
    if (kind == "folder")
        QVERIFY(QDir().mkpath(path));
    else
        QVERIFY(fixture::writeLeftover(path, kind));
    RawSource source(wide(path).c_str());
    const fixture::Watchdog watchdog("opening what is no regular file", 60);
    // open must refuse each kind, including a link whose target is a pipe, and must return while
    // the watchdog is alive.
    QVERIFY(!source.open());
}

void TestAudioFileSource::wideHelpersUsePlatformEncoding()
{
    QTemporaryDir dir;
    // Names with accents and a symbol outside Latin-1 check that the wide helpers reach the same
    // file QFile sees.
    const QString first = dir.filePath(QString::fromUtf8("\u00e9t\u00e9 \u266b.wav"));
    const QString second = dir.filePath(QString::fromUtf8("\u00fcber.wav"));
    FILE *file = wideFopen(wide(first).c_str(), L"wb");
    QVERIFY(file);
    fputs("abc", file);
    fclose(file);
    QCOMPARE(QFileInfo(first).size(), qint64(3));

    QCOMPARE(wideRename(wide(first).c_str(), wide(second).c_str()), 0);
    QVERIFY(!QFile::exists(first));
    QVERIFY(QFile::exists(second));
    QCOMPARE(wideRemove(wide(second).c_str()), 0);
    QVERIFY(!QFile::exists(second));
    // Removing a file that is already gone returns non-zero, and wideFopen with a null name
    // returns null.
    QVERIFY(wideRemove(wide(second).c_str()) != 0);
    QVERIFY(!wideFopen(nullptr, L"rb"));
}

QTEST_APPLESS_MAIN(TestAudioFileSource)
#include "tst_audiofilesource.moc"
