/*
 * Checks the WAV header helpers. These build the 44-byte header from a PCM format block and two
 * size fields, work out the RIFF and data sizes and whether they fit in 32 bits, patch those sizes
 * into a file already written, and walk a file's chunks with readWavChunks. Headers are compared
 * with literal bytes or read back with the fixture's little-endian readers. chunksOf writes its
 * bytes to a temporary file and reopens it with fopen, because readWavChunks reads a C stream.
 */
#include "engine/audio/wavheader.h"

#include <QTemporaryFile>
#include <QTest>

#include <cstdio>

#include "tests/support/smfbuilder.h"
#include "tests/support/wavfixture.h"

using fixture::bytes;
using fixture::pcm16;
using fixture::wavChunk;
using fixture::wavFile;
using fixture::wavFormatChunk;

namespace {

QByteArray headerBytes(const unsigned char *header)
{
    // Copies exactly WavHeaderBytes from the buffer, so each comparison sees the whole header and
    // nothing after it.
    return QByteArray(reinterpret_cast<const char *>(header), WavHeaderBytes);
}

// The chunk walk over a file of the given bytes.
WavChunks chunksOf(const QByteArray &contents)
{
    // Any failure to write, flush or reopen the file gives an empty WavChunks, which a row reads
    // as nothing found.
    QTemporaryFile file;
    // flush() puts the bytes into the file before a second handle opens it by name.
    if (!file.open() || file.write(contents) != contents.size() || !file.flush())
        return WavChunks();
    FILE *stream = fopen(QFile::encodeName(file.fileName()).constData(), "rb");
    if (!stream)
        return WavChunks();
    const WavChunks chunks = readWavChunks(stream);
    // The stream is closed here, and the temporary file is removed when file goes out of scope.
    fclose(stream);
    return chunks;
}

} // namespace

class TestWavHeader : public QObject
{
    Q_OBJECT
private slots:
    void canonicalHeader();
    void sizeFields_data();
    void sizeFields();
    void patchesSizesInPlace();
    void walksChunks_data();
    void walksChunks();
};

void TestWavHeader::canonicalHeader()
{
    unsigned char header[WavHeaderBytes];
    // Both size fields get WavSizePlaceholder, whose bytes appear at offsets 4 and 40 in the
    // expected header, with the 16-byte PCM fmt body in between.
    wavHeader(header, pcmFormatBlock(2, 44100, 2, 16), WavSizePlaceholder, WavSizePlaceholder);
    QCOMPARE(headerBytes(header),
             QByteArray("RIFF") + bytes({0xEF, 0xBE, 0xAD, 0xDE}) + QByteArray("WAVEfmt ")
                 + bytes({16, 0, 0, 0, 1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0, 4, 0, 16, 0}) + QByteArray("data")
                 + bytes({0xEF, 0xBE, 0xAD, 0xDE}));

    // 24-bit samples in three bytes: the block align and byte rate count bytes, not bits.
    wavHeader(header, pcmFormatBlock(1, 48000, 3, 24), 36, 0);
    const QByteArray mono = headerBytes(header);
    // This format has 1 channel at 48000 Hz and 3 bytes per sample, so the block align is 1 × 3 =
    // 3 and the byte rate is 48000 × 3 = 144000.
    QCOMPARE(fixture::little32At(mono, 28), quint32(144000));
    QCOMPARE(fixture::little16At(mono, 32), quint16(3));
    QCOMPARE(fixture::little16At(mono, 34), quint16(24));
}

void TestWavHeader::sizeFields_data()
{
    QTest::addColumn<quint64>("dataBytes");
    QTest::addColumn<bool>("fits");
    QTest::addColumn<quint32>("riffSize");

    // The RIFF size is the data bytes plus 36, the rest of the header after its first 8 bytes: 0
    // gives 36 and 4 gives 40.
    QTest::newRow("no samples") << quint64(0) << true << quint32(36);
    QTest::newRow("one stereo frame") << quint64(4) << true << quint32(40);
    // 0xFFFFFFFF - 36 data bytes give a RIFF size of exactly 0xFFFFFFFF, the largest that fits, so
    // one byte more cannot be stated.
    QTest::newRow("the most a RIFF size can count") << quint64(0xFFFFFFFFu - 36) << true << quint32(0xFFFFFFFFu);
    // Sizes used to wrap here, so a file of 4 GiB claimed a few bytes.
    QTest::newRow("one byte more") << quint64(0xFFFFFFFFu - 35) << false << quint32(0);
    QTest::newRow("past 4 GiB") << quint64(0x100000010ull) << false << quint32(0);
}

void TestWavHeader::sizeFields()
{
    QFETCH(quint64, dataBytes);
    QFETCH(bool, fits);
    QFETCH(quint32, riffSize);

    // The fit check, the size-field writer and the whole-header writer must agree on every row.
    QCOMPARE(wavDataFits(dataBytes), fits);
    unsigned char riff[4] = {};
    unsigned char data[4] = {};
    QCOMPARE(wavSizeFields(dataBytes, riff, data), fits);
    unsigned char header[WavHeaderBytes];
    QCOMPARE(wavHeaderFor(header, pcmFormatBlock(2, 44100, 2, 16), dataBytes), fits);
    const QByteArray written = headerBytes(header);
    if (fits) {
        QCOMPARE(fixture::little32At(QByteArray(reinterpret_cast<char *>(riff), 4), 0), riffSize);
        QCOMPARE(fixture::little32At(QByteArray(reinterpret_cast<char *>(data), 4), 0), quint32(dataBytes));
        QCOMPARE(fixture::little32At(written, 4), riffSize);
        QCOMPARE(fixture::little32At(written, 40), quint32(dataBytes));
    } else {
        // When the sizes do not fit, the header is still written, with the placeholder in both
        // fields instead of a wrapped size.
        QCOMPARE(fixture::little32At(written, 4), WavSizePlaceholder);
        QCOMPARE(fixture::little32At(written, 40), WavSizePlaceholder);
    }
}

void TestWavHeader::patchesSizesInPlace()
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath("out.wav"));
    FILE *file = fopen(path.constData(), "w+b");
    QVERIFY(file);
    unsigned char header[WavHeaderBytes];
    wavHeader(header, pcmFormatBlock(2, 44100, 2, 16), WavSizePlaceholder, WavSizePlaceholder);
    const QByteArray samples = pcm16({1, -1, 2, -2, 3, -3});
    // Before the patch, the file holds the placeholder header followed by 12 bytes of samples.
    QCOMPARE(fwrite(header, 1, sizeof header, file), sizeof header);
    QCOMPARE(fwrite(samples.constData(), 1, size_t(samples.size()), file), size_t(samples.size()));
    // Patching with the true size writes both fields in place. The second patch asks for more than
    // WavMaxDataBytes and returns false, and the reads below still show the first patch's sizes.
    QVERIFY(patchWavSizes(file, quint64(samples.size())));
    QVERIFY(!patchWavSizes(file, WavMaxDataBytes + 1));
    QCOMPARE(fclose(file), 0);

    QFile written(QFile::decodeName(path));
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray contents = written.readAll();
    // The size stays at 44 + 12 = 56, so patching overwrote the header rather than adding bytes.
    QCOMPARE(contents.size(), WavHeaderBytes + samples.size());
    // The RIFF size is 56 - 8 = 48 and the data size is 12.
    QCOMPARE(fixture::little32At(contents, 4), quint32(contents.size() - 8));
    QCOMPARE(fixture::little32At(contents, 40), quint32(samples.size()));
    QCOMPARE(contents.mid(WavHeaderBytes), samples);
}

void TestWavHeader::walksChunks_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("riffWave");
    QTest::addColumn<bool>("formatFound");
    QTest::addColumn<bool>("dataFound");
    QTest::addColumn<bool>("formatBeforeData");
    QTest::addColumn<int>("formatPosition");
    QTest::addColumn<int>("dataPosition");
    QTest::addColumn<int>("dataSize");

    const QByteArray format = wavFormatChunk(fixture::WavFormat(2));
    const QByteArray data = wavChunk("data", pcm16({1, -1, 2, -2}));
    // Positions are where each chunk's 8-byte header starts. fmt follows the 12-byte RIFF header
    // at 12, data follows the 8 + 16 byte fmt chunk at 36, and four 16-bit samples give a size of
    // 8.
    QTest::newRow("canonical") << wavFile({format, data}) << true << true << true << true << 12 << 36 << 8;
    // The junk chunk takes 8 + 3 bytes plus a pad byte, which pushes fmt to 24 and data to 48.
    QTest::newRow("odd chunk and its pad byte before fmt")
        << wavFile({wavChunk("junk", "abc"), format, data}) << true << true << true << true << 24 << 48 << 8;
    // An 18-byte fmt body moves data to 12 + 8 + 18 = 38.
    QTest::newRow("fmt of 18 bytes") << wavFile({wavFormatChunk(fixture::WavFormat(2), 2), data}) << true << true
                                     << true << true << 12 << 38 << 8;
    // Putting data first places it at 12 and fmt at 12 + 8 + 8 = 28, so formatBeforeData() is
    // false.
    QTest::newRow("data before fmt") << wavFile({data, format}) << true << true << true << false << 28 << 12 << 8;
    // Without a data chunk, its position and size stay 0 and formatBeforeData() is false.
    QTest::newRow("no data chunk") << wavFile({format}) << true << true << false << false << 12 << 0 << 0;
    // A wrong RIFF or WAVE tag, like an empty file, stops the walk before any chunk, leaving every
    // flag false and every number 0.
    QTest::newRow("not RIFF") << QByteArray("RIFX").append(wavFile({format, data}).mid(4)) << false << false << false
                              << false << 0 << 0 << 0;
    QTest::newRow("not WAVE") << wavFile({format, data}).replace(8, 4, "AVI ") << false << false << false << false
                              << 0 << 0 << 0;
    QTest::newRow("empty file") << QByteArray() << false << false << false << false << 0 << 0 << 0;
}

void TestWavHeader::walksChunks()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, riffWave);
    QFETCH(bool, formatFound);
    QFETCH(bool, dataFound);
    QFETCH(bool, formatBeforeData);
    QFETCH(int, formatPosition);
    QFETCH(int, dataPosition);
    QFETCH(int, dataSize);

    const WavChunks chunks = chunksOf(file);
    QCOMPARE(chunks.riffWave, riffWave);
    QCOMPARE(chunks.formatFound, formatFound);
    QCOMPARE(chunks.dataFound, dataFound);
    QCOMPARE(chunks.formatBeforeData(), formatBeforeData);
    QCOMPARE(int(chunks.formatPosition), formatPosition);
    QCOMPARE(int(chunks.dataPosition), dataPosition);
    QCOMPARE(int(chunks.dataSize), dataSize);
    // The format is checked only when fmt was found. Every such row uses the same 2-channel 16-bit
    // format at 44100 Hz, so the byte rate is 44100 × 4 = 176400.
    if (formatFound) {
        QVERIFY(chunks.formatComplete);
        QCOMPARE(chunks.format.formatTag, quint16(1));
        QCOMPARE(chunks.format.channels, quint16(2));
        QCOMPARE(chunks.format.sampleRate, quint32(44100));
        QCOMPARE(chunks.format.byteRate, quint32(176400));
        QCOMPARE(chunks.format.blockAlign, quint16(4));
        QCOMPARE(chunks.format.bitsPerSample, quint16(16));
    }
}

QTEST_APPLESS_MAIN(TestWavHeader)
#include "tst_wavheader.moc"
