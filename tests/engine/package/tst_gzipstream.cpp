/*
 * Checks the gzip stream calls as one open, read or write, close cycle. A gzip file and an
 * uncompressed file both read back as the original text. A written stream starts with the gzip
 * magic bytes and reads back. Read-write opening and a missing file fail with a set errno, and a
 * stream cut in half reports an error at read and again at close.
 */
#include "engine/package/gzipstream.h"

#include <QRandomGenerator>
#include <QTest>

#include <fcntl.h>

#include <cerrno>

#include "tests/support/albumpackagewriter.h"
#include "tests/support/smfbuilder.h"

class TestGzipStream : public QObject
{
    Q_OBJECT
private slots:
    void readsCompressedAndPlainFiles_data();
    void readsCompressedAndPlainFiles();
    void writesGzip();
    void refusesReadWriteAccess();
    void truncatedStreamIsAnError();

private:
    QTemporaryDir m_dir;
};

// Reads until readGzipStream returns 0 or less and leaves that last return in last, so a caller
// can tell a clean end (0) from a failure (-1). The 700-byte buffer is much smaller than the
// 3300-byte test text (11 bytes times 300), so several reads happen.
static QByteArray readAll(int handle, ssize_t &last)
{
    QByteArray data;
    char buffer[700];
    while ((last = readGzipStream(handle, buffer, sizeof buffer)) > 0)
        data.append(buffer, int(last));
    return data;
}

void TestGzipStream::readsCompressedAndPlainFiles_data()
{
    const QByteArray text = QByteArray("Moon River\n").repeated(300);
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("contents");
    QTest::newRow("gzip") << fixture::gzipCompress(text) << text;
    // Uncompressed bytes are expected back exactly as stored, through the same open and read
    // calls.
    QTest::newRow("plain file passes through") << text << text;
}

void TestGzipStream::readsCompressedAndPlainFiles()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, contents);
    const QString path = m_dir.filePath("in");
    QVERIFY(fixture::writeFile(path, file));

    const int handle = openGzipStream(QFile::encodeName(path).constData(), O_RDONLY, 0);
    QVERIFY(handle >= 0);
    ssize_t last = 0;
    QCOMPARE(readAll(handle, last), contents);
    QCOMPARE(last, ssize_t(0));
    QCOMPARE(closeGzipStream(handle), 0);
}

void TestGzipStream::writesGzip()
{
    const QByteArray path = QFile::encodeName(m_dir.filePath("out.gz"));
    const int handle = openGzipStream(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QVERIFY(handle >= 0);
    // The return is the uncompressed count, 11 for the 11-character string, not the size written
    // to disk.
    QCOMPARE(writeGzipStream(handle, "Night Train", 11), ssize_t(11));
    QCOMPARE(closeGzipStream(handle), 0);

    QFile written(QString::fromLocal8Bit(path));
    QVERIFY(written.open(QIODevice::ReadOnly));
    // Checks for the gzip magic bytes on disk, so data written plain would fail here even though
    // it reads back.
    QVERIFY(written.readAll().startsWith("\x1f\x8b"));

    const int reading = openGzipStream(path.constData(), O_RDONLY, 0);
    ssize_t last = 0;
    QCOMPARE(readAll(reading, last), QByteArray("Night Train"));
    QCOMPARE(closeGzipStream(reading), 0);
}

void TestGzipStream::refusesReadWriteAccess()
{
    const QString path = m_dir.filePath("rw");
    QVERIFY(fixture::writeFile(path, "x"));
    // errno is cleared first so the EINVAL compared next can only come from this open.
    errno = 0;
    QCOMPARE(openGzipStream(QFile::encodeName(path).constData(), O_RDWR, 0), -1);
    QCOMPARE(errno, EINVAL);
    QCOMPARE(openGzipStream(QFile::encodeName(m_dir.filePath("missing")).constData(), O_RDONLY, 0), -1);
    QCOMPARE(errno, ENOENT);
}

void TestGzipStream::truncatedStreamIsAnError()
{
    QByteArray text;
    // A fixed seed makes the run repeatable, and random bytes barely compress, so half of the gzip
    // output stops well inside the compressed data rather than in its trailer.
    QRandomGenerator random(7);
    for (int i = 0; i < 20000; ++i)
        text.append(char(random.bounded(256)));
    const QByteArray gzip = fixture::gzipCompress(text);
    const QString path = m_dir.filePath("cut.gz");
    QVERIFY(fixture::writeFile(path, gzip.left(gzip.size() / 2)));

    const int handle = openGzipStream(QFile::encodeName(path).constData(), O_RDONLY, 0);
    QVERIFY(handle >= 0);
    ssize_t last = 0;
    readAll(handle, last);
    QCOMPARE(last, ssize_t(-1));
    QCOMPARE(errno, EIO);
    // The failure also shows at close, which returns -1 after the failed read.
    QCOMPARE(closeGzipStream(handle), -1);
}

QTEST_APPLESS_MAIN(TestGzipStream)
#include "tst_gzipstream.moc"
