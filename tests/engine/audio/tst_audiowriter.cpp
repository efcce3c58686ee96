/*
 * Checks that CAudioWriter writes a source's raw samples to a named file and that CAudioWavWriter
 * writes them behind a 44-byte WAV header. Both report the outcome as an integer code from
 * write(), where 0 means success. Each test builds a writer from a file name, gives it a source
 * with setSource(), sometimes sets a block size, then calls write() and inspects the code and the
 * bytes on disk. The rows cover a missing name, source or folder, an empty source, every header
 * field, write failures through /dev/full, and a WAV too large for 32-bit size fields.
 */
#include <QTest>

#include <memory>

#include "engine/audio/audiowavwriter.h"
#include "tests/engine/audio/memorysource.h"
#include "tests/support/wavfixture.h"

using fixture::little16At;
using fixture::little32At;

class TestAudioWriter : public QObject
{
    Q_OBJECT
private slots:
    void reportsMissingPieces_data();
    void reportsMissingPieces();
    void emptySourceGivesBareHeader();
    void wavHeaderMatchesFile();
    void rawWriterWritesSamplesOnly();
    void fullDiskIsReported_data();
    void fullDiskIsReported();
    void refusesWavPastFourGiB();
};

static std::unique_ptr<CAudioWriter> makeWriter(bool wav, const QString &path)
{
    const std::wstring name = path.toStdWString();
    // A null path becomes a null file name, so rows can build a writer that has no name at all.
    const wchar_t *fileName = path.isNull() ? nullptr : name.c_str();
    if (wav)
        return std::make_unique<CAudioWavWriter>(fileName);
    return std::make_unique<CAudioWriter>(fileName);
}

static QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, so its size compares as 0.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void TestAudioWriter::reportsMissingPieces_data()
{
    QTest::addColumn<bool>("wav");
    QTest::addColumn<bool>("named");
    QTest::addColumn<bool>("withSource");
    QTest::addColumn<QString>("relativePath");
    QTest::addColumn<int>("code");
    for (bool wav : {false, true}) {
        const QByteArray kind = wav ? "wav: " : "raw: ";
        // With neither name nor source the code is 2, so the name is checked first. A named writer
        // without a source gives 3, and a folder that does not exist gives 6. Raw and WAV writers
        // must agree on every code.
        QTest::newRow(kind + "no file name, checked before the source") << wav << false << false << "out" << 2;
        QTest::newRow(kind + "no source") << wav << true << false << "out" << 3;
        QTest::newRow(kind + "folder does not exist") << wav << true << true << "missing/out" << 6;
    }
}

void TestAudioWriter::reportsMissingPieces()
{
    QFETCH(bool, wav);
    QFETCH(bool, named);
    QFETCH(bool, withSource);
    QFETCH(QString, relativePath);
    QFETCH(int, code);
    QTemporaryDir dir;
    MemorySource source(1, QVector<qint16>{1, 2});
    const QString path = dir.filePath(relativePath);
    std::unique_ptr<CAudioWriter> writer = makeWriter(wav, named ? path : QString());
    if (withSource)
        writer->setSource(&source);
    QCOMPARE(writer->write(), code);
    // Whatever the failure, write() leaves nothing behind in the temporary folder.
    QVERIFY(QDir(dir.path()).isEmpty());
}

void TestAudioWriter::emptySourceGivesBareHeader()
{
    QTemporaryDir dir;
    MemorySource source(2, QVector<qint16>());
    CAudioWavWriter writer(dir.filePath("empty.wav").toStdWString().c_str());
    writer.setSource(&source);
    QCOMPARE(writer.write(), 0);
    const QByteArray bytes = fileBytes(dir.filePath("empty.wav"));
    // An empty source gives the 44-byte header alone, with a RIFF size of 44 - 8 = 36 and a data
    // size of 0.
    QCOMPARE(bytes.size(), 44);
    QCOMPARE(little32At(bytes, 4), 36u);
    QCOMPARE(little32At(bytes, 40), 0u);
}

void TestAudioWriter::wavHeaderMatchesFile()
{
    QTemporaryDir dir;
    QVector<qint16> samples;
    // The 22 samples make 11 stereo frames, with values running from -9000 up to 11937, each one
    // different.
    for (int i = 0; i < 2 * 11; ++i)
        samples << qint16(i * 997 - 9000);
    MemorySource source(2, samples);
    const QString path = dir.filePath("out.wav");
    CAudioWavWriter writer(path.toStdWString().c_str());
    writer.setSource(&source);
    // A small block size makes write() go through the source in several blocks.
    writer.setBlockSize(4);
    QCOMPARE(writer.write(), 0);

    const QByteArray bytes = fileBytes(path);
    // 44 header bytes plus 11 frames of 2 channels × 2 bytes give 88 bytes, so the RIFF size is 80
    // and the data size is 44.
    QCOMPARE(bytes.size(), 44 + 11 * 4);
    QCOMPARE(bytes.left(16), QByteArray("RIFF") + bytes.mid(4, 4) + "WAVEfmt ");
    QCOMPARE(little32At(bytes, 4), quint32(bytes.size() - 8));
    QCOMPARE(little32At(bytes, 16), 16u);
    QCOMPARE(little16At(bytes, 20), quint16(1));
    QCOMPARE(little16At(bytes, 22), quint16(2));
    QCOMPARE(little32At(bytes, 24), 44100u);
    // The byte rate is the sample rate times the block align: 44100 × 4 = 176400.
    QCOMPARE(little32At(bytes, 28), 44100u * 4);
    QCOMPARE(little16At(bytes, 32), quint16(4));
    QCOMPARE(little16At(bytes, 34), quint16(16));
    QCOMPARE(bytes.mid(36, 4), QByteArray("data"));
    QCOMPARE(little32At(bytes, 40), quint32(bytes.size() - 44));
    QCOMPARE(fixture::samples16(bytes.mid(44)), samples);
}

void TestAudioWriter::rawWriterWritesSamplesOnly()
{
    QTemporaryDir dir;
    const QVector<qint16> samples{5, -5, 6, -6, 7};
    MemorySource source(1, samples);
    const QString path = dir.filePath("out.raw");
    CAudioWriter writer(path.toStdWString().c_str());
    writer.setSource(&source);
    writer.setBlockSize(2);
    QCOMPARE(writer.write(), 0);
    QCOMPARE(fixture::samples16(fileBytes(path)), samples);
}

void TestAudioWriter::fullDiskIsReported_data()
{
    QTest::addColumn<bool>("wav");
    QTest::addColumn<int>("frames");
    for (bool wav : {false, true}) {
        const QByteArray kind = wav ? "wav: " : "raw: ";
        QTest::newRow(kind + "failure shows at the final flush") << wav << 10;
        // 300000 stereo frames of 16 bits are 1200000 bytes of samples.
        QTest::newRow(kind + "failure shows at a block write") << wav << 300000;
    }
}

void TestAudioWriter::fullDiskIsReported()
{
    QFETCH(bool, wav);
    QFETCH(int, frames);
    // Writes to /dev/full fail as they would on a full disk, so the test is skipped where that
    // device does not exist.
    if (!QFileInfo::exists("/dev/full"))
        QSKIP("needs /dev/full");
    std::unique_ptr<MemorySource> source(MemorySource::silence(2, frames));
    std::unique_ptr<CAudioWriter> writer = makeWriter(wav, "/dev/full");
    writer->setSource(source.get());
    // A full disk used to leave a truncated file that was reported as written.
    QCOMPARE(writer->write(), int(AudioWriteFailed));
}

void TestAudioWriter::refusesWavPastFourGiB()
{
    // 2^30 stereo frames are 4 GiB of samples, more than the header's 32-bit sizes can state.
    std::unique_ptr<MemorySource> source(MemorySource::silence(2, int64_t(1) << 30));
    // With /dev/null as the target, the expected failure cannot come from the disk.
    CAudioWavWriter writer(L"/dev/null");
    writer.setSource(source.get());
    writer.setBlockSize(1 << 24);
    // The sizes used to wrap, giving a header that claims a short file.
    QCOMPARE(writer.write(), int(AudioWriteTooLarge));
}

QTEST_APPLESS_MAIN(TestAudioWriter)
#include "tst_audiowriter.moc"
