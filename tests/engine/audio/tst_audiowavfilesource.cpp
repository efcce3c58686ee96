/*
 * Checks that CAudioWavFileSource opens WAV files built by the fixture helpers, takes its format
 * from the fmt chunk and reads frames only from the data chunk, whatever other chunks lie around
 * it. Each test writes its bytes through write() into a temporary folder, constructs the source
 * from that path, then opens it and reads. The tests cover broken files that open() must refuse,
 * 8, 16 and 24-bit formats, a second open() on a source that is already open, and close() followed
 * by a fresh open. They also cover a data chunk that claims far more than the file holds, which is
 * read under GigabyteCeiling so that any gigabyte allocation fails.
 */
#include <QTest>

#include <sys/resource.h>
#include <unistd.h>

#include "engine/audio/audiowavfilesource.h"
#include "tests/engine/audio/memorysource.h"
#include "tests/support/sanitizedbuild.h"
#include "tests/support/smfbuilder.h"
#include "tests/support/wavfixture.h"

using fixture::pcm16;
using fixture::WavFormat;
using fixture::wavChunk;
using fixture::wavFile;
using fixture::wavFormatChunk;

class TestAudioWavFileSource : public QObject
{
    Q_OBJECT
private slots:
    void readsSamplesWhateverTheLayout_data();
    void readsSamplesWhateverTheLayout();
    void dataBeforeFormatLeavesLengthUnknown();
    void refusesBrokenFiles_data();
    void refusesBrokenFiles();
    void readsOtherFormats_data();
    void readsOtherFormats();
    void secondOpenKeepsFormat();
    void closeForgetsHeader();
    void dataClaimBeyondFileAllocatesWhatIsThere();

private:
    QString write(const QByteArray &bytes);
    // The temporary folder lives as long as the test object, so each file that write() makes stays
    // until all slots have run.
    QTemporaryDir m_dir;
    int m_files = 0;
};

QString TestAudioWavFileSource::write(const QByteArray &bytes)
{
    // Pre-incrementing the counter names the files 1.wav, 2.wav and so on, so no row or slot
    // overwrites a file that another one wrote.
    const QString path = m_dir.filePath(QString("%1.wav").arg(++m_files));
    fixture::writeFile(path, bytes);
    return path;
}

static QVector<qint16> readAllSamples(CAudioSource &source, int64_t request)
{
    // Reads the source to its end in blocks of up to request frames and returns the samples as
    // 16-bit values.
    return fixture::samples16(readAll(source, request));
}

// These are three stereo frames, so a source over them reports a length of 3.
static const QVector<qint16> stereoSamples{1, -2, 3, -4, 5, -6};

#ifdef SANITIZED_BUILD
// The sanitizer build refuses any single allocation of a gigabyte or more with a null pointer.
extern "C" const char *__asan_default_options()
{
    // allocator_may_return_null makes a refused allocation return null instead of stopping the
    // process, and max_allocation_size_mb sets the gigabyte cap.
    return "allocator_may_return_null=1:max_allocation_size_mb=1024";
}
#endif

// While it lives, an allocation of a gigabyte or more fails: in a plain build the address space is
// limited to what the process uses plus a gigabyte; the sanitizer build has its own limit above.
class GigabyteCeiling
{
public:
    GigabyteCeiling()
    {
#ifndef SANITIZED_BUILD
        // The first number in /proc/self/statm is the process's total size in pages. If the file
        // cannot be read or parsed, pages stays 0 and no limit is set.
        long pages = 0;
        if (FILE *statm = fopen("/proc/self/statm", "r")) {
            if (fscanf(statm, "%ld", &pages) != 1)
                pages = 0;
            fclose(statm);
        }
        // The old limit is saved whole so the destructor can restore it. Only the soft limit is
        // lowered, which leaves the hard limit high enough to raise it again.
        getrlimit(RLIMIT_AS, &m_saved);
        rlimit limited = m_saved;
        // For example, 50000 pages of 4096 bytes are 204800000 bytes, and adding 2^30 gives a
        // ceiling of 1278541824 bytes, which leaves room for at most one more gigabyte.
        limited.rlim_cur = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(1) << 30);
        // m_active is true only when a size was read and the new limit took effect, so the
        // destructor restores only a limit this object changed.
        m_active = pages > 0 && setrlimit(RLIMIT_AS, &limited) == 0;
#endif
    }
    ~GigabyteCeiling()
    {
        // In the sanitizer build the constructor sets nothing and m_active stays false, so the
        // destructor has nothing to restore.
        if (m_active)
            setrlimit(RLIMIT_AS, &m_saved);
    }

private:
    rlimit m_saved {};
    bool m_active = false;
};

void TestAudioWavFileSource::readsSamplesWhateverTheLayout_data()
{
    QTest::addColumn<QByteArray>("file");
    const QByteArray format = wavFormatChunk(WavFormat(2));
    const QByteArray data = wavChunk("data", pcm16(stereoSamples));
    // Every row holds the same three stereo frames, so each must read back as stereoSamples with
    // nothing taken from the chunks around them.
    QTest::newRow("fmt then data") << wavFile({format, data});
    QTest::newRow("other chunk between fmt and data") << wavFile({format, wavChunk("fact", "\4\0\0\0"), data});
    QTest::newRow("other chunk before fmt") << wavFile({wavChunk("bext", QByteArray(12, 'x')), format, data});
    // The second argument adds bytes to the 16-byte fmt body: 2 gives 18 bytes and 24 gives 40.
    QTest::newRow("fmt of 18 bytes") << wavFile({wavFormatChunk(WavFormat(2), 2), data});
    QTest::newRow("fmt of 40 bytes") << wavFile({wavFormatChunk(WavFormat(2), 24), data});
    // Three bytes of body make an odd-sized chunk, and the reader has to step over its pad byte to
    // land on the data chunk.
    QTest::newRow("odd-sized chunk with its pad byte") << wavFile({format, wavChunk("junk", "abc"), data});
    // A LIST chunk after the samples used to be read as more samples: a burst of noise.
    QTest::newRow("LIST chunk after data") << wavFile({format, data, wavChunk("LIST", "INFOINAM\5\0\0\0Song\0")});
    QTest::newRow("id3 chunk after data") << wavFile({format, data, wavChunk("id3 ", QByteArray(33, '\xff'))});
}

void TestAudioWavFileSource::readsSamplesWhateverTheLayout()
{
    QFETCH(QByteArray, file);
    CAudioWavFileSource source(write(file).toStdWString().c_str());
    QVERIFY(source.open());
    QCOMPARE(source.channels(), 2);
    QCOMPARE(source.sampleRate(), 44100);
    QCOMPARE(source.bitsPerSample(), 16);
    // Twelve data bytes over 2 channels of 2 bytes are 3 frames. Reading in blocks of 2 frames
    // must still give all six samples.
    QCOMPARE(source.length(), int64_t(3));
    QCOMPARE(readAllSamples(source, 2), stereoSamples);
}

void TestAudioWavFileSource::dataBeforeFormatLeavesLengthUnknown()
{
    // Here the data chunk comes first. The source still opens and reads every sample, but it
    // reports its length as -1.
    const QByteArray file = wavFile({wavChunk("data", pcm16(stereoSamples)), wavFormatChunk(WavFormat(2))});
    CAudioWavFileSource source(write(file).toStdWString().c_str());
    QVERIFY(source.open());
    QCOMPARE(source.channels(), 2);
    QCOMPARE(source.length(), int64_t(-1));
    QCOMPARE(readAllSamples(source, 100), stereoSamples);
}

void TestAudioWavFileSource::refusesBrokenFiles_data()
{
    QTest::addColumn<QByteArray>("file");
    const QByteArray format = wavFormatChunk(WavFormat(2));
    const QByteArray data = wavChunk("data", pcm16(stereoSamples));
    // Each row lacks a part the reader needs or has a wrong one, and open() must fail for every
    // row.
    QTest::newRow("no data chunk") << wavFile({format, wavChunk("LIST", "INFO")});
    QTest::newRow("no fmt chunk") << wavFile({data});
    QTest::newRow("not RIFF") << QByteArray("RIFX") + wavFile({format, data}).mid(4);
    QTest::newRow("not WAVE") << wavFile({format, data}).replace(8, 4, "AVI ");
    // Ten bytes end before the 12-byte RIFF header is complete.
    QTest::newRow("header cut short") << QByteArray("RIFF\4\0\0\0WA");
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("chunk claiming more than the file") << wavFile({wavChunk("junk", QByteArray(8, 'j')).replace(4, 4, "\xff\xff\xff\x7f"), format, data});
}

void TestAudioWavFileSource::refusesBrokenFiles()
{
    QFETCH(QByteArray, file);
    CAudioWavFileSource source(write(file).toStdWString().c_str());
    QVERIFY(!source.open());
    void *block = nullptr;
    // A source that failed to open gives no frames and no block, so there is nothing to free.
    QVERIFY(source.read(&block, 10) <= 0);
    QVERIFY(!block);
}

void TestAudioWavFileSource::readsOtherFormats_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("dataBytes");
    QTest::addColumn<int>("frames");
    // Frames are the data bytes divided by channels times bytes per sample: 5 / (1 × 1) = 5, 24 /
    // (2 × 3) = 4 and 8 / (1 × 2) = 4.
    QTest::newRow("8-bit mono at 22050 Hz, odd data size") << 1 << 22050 << 8 << 5 << 5;
    QTest::newRow("24-bit stereo at 48000 Hz") << 2 << 48000 << 24 << 24 << 4;
    QTest::newRow("16-bit mono at 44100 Hz") << 1 << 44100 << 16 << 8 << 4;
}

void TestAudioWavFileSource::readsOtherFormats()
{
    QFETCH(int, channels);
    QFETCH(int, rate);
    QFETCH(int, bits);
    QFETCH(int, dataBytes);
    QFETCH(int, frames);
    QByteArray samples;
    // The bytes 1, 2, 3 and so on all differ, so a read that starts or stops at the wrong offset
    // shows up in the comparison.
    for (int i = 0; i < dataBytes; ++i)
        samples += char(i + 1);
    const WavFormat format{quint16(channels), quint32(rate), quint16(bits)};
    // A LIST chunk follows the samples, so any byte read past the data chunk would show up as
    // extra frames.
    const QByteArray file = wavFile({wavFormatChunk(format), wavChunk("data", samples), wavChunk("LIST", "INFO")});
    CAudioWavFileSource source(write(file).toStdWString().c_str());
    QVERIFY(source.open());
    QCOMPARE(source.channels(), channels);
    QCOMPARE(source.sampleRate(), rate);
    QCOMPARE(source.bitsPerSample(), bits);
    QCOMPARE(source.length(), int64_t(frames));
    void *block = nullptr;
    // One read of up to 1000 frames delivers them all. The next read gives 0 and leaves the block
    // null.
    QCOMPARE(source.read(&block, 1000), int64_t(frames));
    QCOMPARE(QByteArray(static_cast<const char *>(block), dataBytes), samples);
    free(block);
    block = nullptr;
    QCOMPARE(source.read(&block, 1000), int64_t(0));
    QVERIFY(!block);
}

void TestAudioWavFileSource::secondOpenKeepsFormat()
{
    const QString path = write(wavFile(WavFormat(2), pcm16(stereoSamples)));
    CAudioWavFileSource source(path.toStdWString().c_str());
    QVERIFY(source.open());
    void *block = nullptr;
    QCOMPARE(source.read(&block, 1), int64_t(1));
    free(block);
    // The file changes on disk; an open source keeps what it read and where it stands.
    fixture::writeFile(path, wavFile(WavFormat(1, 8000, 8), "\1\2"));
    // The second open() succeeds and reports the first file's format and length, not those of the
    // 8-bit mono file now on disk.
    QVERIFY(source.open());
    QCOMPARE(source.channels(), 2);
    QCOMPARE(source.sampleRate(), 44100);
    QCOMPARE(source.length(), int64_t(3));
}

void TestAudioWavFileSource::closeForgetsHeader()
{
    const QString path = write(wavFile(WavFormat(2), pcm16(stereoSamples)));
    CAudioWavFileSource source(path.toStdWString().c_str());
    QVERIFY(source.open());
    QCOMPARE(readAllSamples(source, 10), stereoSamples);
    source.close();
    void *block = nullptr;
    // After close(), a read returns -1, which sets it apart from the 0 of a source at its end.
    QCOMPARE(source.read(&block, 1), int64_t(-1));
    // Opening again reads the header afresh and starts from the first frame.
    QVERIFY(source.open());
    QCOMPARE(readAllSamples(source, 10), stereoSamples);
}

// A "data" chunk claiming 4 GiB of frames of 65535 channels used to make the first read allocate
// what the claim asked for, gigabytes, for one frame that the file holds.
void TestAudioWavFileSource::dataClaimBeyondFileAllocatesWhatIsThere()
{
    WavFormat wide(65535);
    const QByteArray frame(2 * 65535, '\x01');
    // One frame of 65535 16-bit channels is 131070 bytes, which is all the data the file holds,
    // while the size field claims far more.
    const QByteArray file = wavFile({wavFormatChunk(wide), wavChunk("data", frame).replace(4, 4, "\xfe\xff\xff\xff")});
    CAudioWavFileSource source(write(file).toStdWString().c_str());
    QVERIFY(source.open());
    void *block = nullptr;
    int64_t delivered = 0;
    {
        // The braces end the ceiling before the checks and free(), so only the read runs under the
        // limit. A request of 100000 frames at 131070 bytes each would be about 13 GB.
        GigabyteCeiling ceiling;
        delivered = source.read(&block, 100000);
    }
    QCOMPARE(delivered, int64_t(1));
    QVERIFY(block);
    // Reading the last byte of the single frame shows that the block holds the whole frame.
    QCOMPARE(static_cast<const char *>(block)[2 * 65535 - 1], '\x01');
    free(block);
}

QTEST_APPLESS_MAIN(TestAudioWavFileSource)
#include "tst_audiowavfilesource.moc"
