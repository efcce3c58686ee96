/*
 * Runs the wavegain binary from TUNELARK_TOOLS_DIR with QProcess on WAV files that the test writes
 * into a temporary folder, reads the WAV it prints to standard output, and checks its peak level.
 * writeWav builds a 44-byte-header PCM file from interleaved samples, and runOn passes the fixed
 * gain arguments. parseWav then checks the header's sizes and unpacks 16-bit samples, and peakOf
 * gives their largest magnitude. The failure tests check exit code 1 for files the tool cannot use
 * and 2 for bad arguments.
 */
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cmath>

#include "tests/support/leftoverfile.h"
#include "tests/support/watchdog.h"

// Runs the replay-gain tool from the build's tools folder the way the conversion job starts it.
class TestWaveGain : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void gain_data();
    void gain();
    void limitedSoNothingClips();
    void silenceStaysSilent();
    void unreadableFile_data();
    void unreadableFile();
    void badArguments();

private:
    struct Run
    {
        // Stays -1 when the tool times out or does not exit normally.
        int exitCode = -1;
        QByteArray out;
        QByteArray err;
    };
    Run run(const QStringList &arguments);
    // gain() derives its expected peak from the +5.53 given here.
    Run runOn(const QString &path) { return run({"--stdout", "-y", "-g", "+5.53", path}); }
    QString writeWav(const QString &name, int channels, int rate, const QVector<qint16> &samples, int bits = 16);

    QTemporaryDir m_dir;
    QString m_tool;
};

static QVector<qint16> sine(int channels, int rate, double seconds, double amplitude)
{
    // The count is truncated: 44100 * 3.0 gives 132300 frames, which is 264600 samples in stereo.
    const int frames = int(rate * seconds);
    QVector<qint16> samples;
    for (int i = 0; i < frames; ++i) {
        // The 1 kHz sine is rounded to the nearest integer, and the same value goes to every
        // channel of the frame.
        const qint16 s = qint16(std::lround(amplitude * std::sin(2 * M_PI * 1000.0 * i / rate)));
        for (int c = 0; c < channels; ++c)
            samples.append(s);
    }
    return samples;
}

struct Wav
{
    bool valid = false;
    int channels = 0;
    int rate = 0;
    int bits = 0;
    QVector<qint16> samples;
};

// The tool writes the canonical 44-byte header, so the reading side can be this plain.
static Wav parseWav(const QByteArray &data)
{
    Wav wav;
    // The canonical layout has "WAVEfmt " at byte 8 and the data chunk's tag at 36, with its size
    // at 40.
    if (data.size() < 44 || !data.startsWith("RIFF") || data.mid(8, 8) != "WAVEfmt " || data.mid(36, 4) != "data")
        return wav;
    const uchar *p = reinterpret_cast<const uchar *>(data.constData());
    wav.channels = qFromLittleEndian<quint16>(p + 22);
    wav.rate = int(qFromLittleEndian<quint32>(p + 24));
    wav.bits = qFromLittleEndian<quint16>(p + 34);
    const quint32 size = qFromLittleEndian<quint32>(p + 40);
    // The data size must match the bytes after the header, and the RIFF size must be that plus 36;
    // anything else leaves valid false.
    if (qsizetype(size) != data.size() - 44 || qFromLittleEndian<quint32>(p + 4) != size + 36)
        return wav;
    // The samples are read as 16-bit whatever the header says, and an odd trailing byte is
    // dropped.
    for (quint32 i = 0; i + 1 < size; i += 2)
        wav.samples.append(qFromLittleEndian<qint16>(p + 44 + i));
    wav.valid = true;
    return wav;
}

static int peakOf(const QVector<qint16> &samples)
{
    int peak = 0;
    for (qint16 s : samples)
        peak = qMax(peak, qAbs(int(s)));
    return peak;
}

void TestWaveGain::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_tool = qEnvironmentVariable("TUNELARK_TOOLS_DIR") + "/wavegain";
    QVERIFY2(QFileInfo(m_tool).isExecutable(), qPrintable(m_tool));
}

TestWaveGain::Run TestWaveGain::run(const QStringList &arguments)
{
    QProcess process;
    process.start(m_tool, arguments);
    Run result;
    if (!process.waitForFinished(60000))
        return result;
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

QString TestWaveGain::writeWav(const QString &name, int channels, int rate, const QVector<qint16> &samples, int bits)
{
    // 8-bit samples are unsigned with 128 as silence: 8000 gives (8000 >> 8) + 128 = 159.
    const int sampleBytes = bits / 8;
    QByteArray data;
    for (qint16 s : samples) {
        if (sampleBytes == 1)
            data.append(char((s >> 8) + 128));
        else
            data.append(char(s & 0xFF)).append(char((s >> 8) & 0xFF));
    }
    QByteArray header(44, '\0');
    uchar *h = reinterpret_cast<uchar *>(header.data());
    memcpy(h, "RIFF", 4);
    qToLittleEndian<quint32>(quint32(36 + data.size()), h + 4);
    memcpy(h + 8, "WAVEfmt ", 8);
    qToLittleEndian<quint32>(16, h + 16);
    qToLittleEndian<quint16>(1, h + 20);
    qToLittleEndian<quint16>(quint16(channels), h + 22);
    qToLittleEndian<quint32>(quint32(rate), h + 24);
    // Byte rate and block alignment follow from the format: 44100 Hz stereo 16-bit gives 176400
    // bytes per second and 4 bytes per frame.
    qToLittleEndian<quint32>(quint32(rate * channels * sampleBytes), h + 28);
    qToLittleEndian<quint16>(quint16(channels * sampleBytes), h + 32);
    qToLittleEndian<quint16>(quint16(bits), h + 34);
    memcpy(h + 36, "data", 4);
    qToLittleEndian<quint32>(quint32(data.size()), h + 40);
    const QString path = m_dir.filePath(name);
    QFile file(path);
    // An empty path on a failed write makes the later run fail instead of the write going
    // unnoticed.
    if (!file.open(QIODevice::WriteOnly) || file.write(header + data) != header.size() + data.size())
        return QString();
    return path;
}

void TestWaveGain::gain_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("rate");
    QTest::addColumn<double>("amplitude");

    // A stereo 1 kHz sine reads as its peak level in LUFS, so -18 + 5.53 LUFS is a peak of
    // 10^(-12.47 / 20) of full scale.
    QTest::newRow("quiet stereo raised") << 2 << 44100 << 1000.0;
    QTest::newRow("loud stereo lowered") << 2 << 44100 << 30000.0;
    QTest::newRow("mono measured as heard on both speakers") << 1 << 44100 << 1000.0;
    QTest::newRow("other sample rate keeps its format") << 2 << 22050 << 3000.0;
}

void TestWaveGain::gain()
{
    QFETCH(int, channels);
    QFETCH(int, rate);
    QFETCH(double, amplitude);

    const QVector<qint16> input = sine(channels, rate, 3.0, amplitude);
    const QString path = writeWav("in.wav", channels, rate, input);
    const Run result = runOn(path);
    QCOMPARE(result.exitCode, 0);
    const Wav out = parseWav(result.out);
    QVERIFY(out.valid);
    QCOMPARE(out.channels, channels);
    QCOMPARE(out.rate, rate);
    QCOMPARE(out.bits, 16);
    QCOMPARE(out.samples.size(), input.size());
    // 32767 * 10^(-12.47 / 20) is about 7800, and the check allows 2% either side.
    const double expectedPeak = 32767.0 * std::pow(10.0, (-18.0 + 5.53) / 20.0);
    QVERIFY2(std::abs(peakOf(out.samples) - expectedPeak) < expectedPeak * 0.02,
             qPrintable(QString::number(peakOf(out.samples))));
}

void TestWaveGain::limitedSoNothingClips()
{
    // A quiet song with one loud click: the full gain would push the click far past full scale.
    QVector<qint16> input = sine(2, 44100, 3.0, 300.0);
    // Index 40000 is even, so the click is on the first channel; the full gain would multiply it
    // by roughly 7.8.
    input[40000] = -30000;
    const Run result = runOn(writeWav("click.wav", 2, 44100, input));
    QCOMPARE(result.exitCode, 0);
    const Wav out = parseWav(result.out);
    QVERIFY(out.valid);
    // The factor is limited to 32767 / 30000, which takes the -30000 click to exactly -32767.
    QCOMPARE(out.samples[40000], qint16(-32767));
    QVERIFY(peakOf(out.samples) <= 32767);
    // The rest is scaled by the same limited factor, not squashed.
    QVERIFY(std::abs(peakOf(out.samples.mid(0, 30000)) - 300.0 * 32767 / 30000) <= 2);
}

void TestWaveGain::silenceStaysSilent()
{
    // One second of stereo silence, which is 88200 zero samples.
    const QVector<qint16> input(2 * 44100, 0);
    const Run result = runOn(writeWav("silence.wav", 2, 44100, input));
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(parseWav(result.out).samples, input);
}

void TestWaveGain::unreadableFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing file") << "missing";
    QTest::newRow("not a WAV") << "text";
    QTest::newRow("8-bit WAV") << "8bit";
    // The tool waited for a writer of the pipe until the conversion's time-out, ten minutes on.
    QTest::newRow("a pipe") << "pipe";
    QTest::newRow("a link to a pipe") << "link to a pipe";
}

void TestWaveGain::unreadableFile()
{
    QFETCH(QString, kind);
    QString path = m_dir.filePath("missing.wav");
    if (kind == "text") {
        path = m_dir.filePath("notes.wav");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("just some words, no audio\n");
    } else if (kind == "8bit") {
        path = writeWav("eight.wav", 1, 44100, sine(1, 44100, 1.0, 8000.0), 8);
    } else if (kind.contains("pipe")) {
        path = m_dir.filePath(kind + ".wav");
        QVERIFY(fixture::writeLeftover(path, kind));
    }
    const fixture::Watchdog watchdog("the tool on an unreadable file", 120);
    const Run result = runOn(path);
    QCOMPARE(result.exitCode, 1);
    QVERIFY(result.out.isEmpty());
    // The message on standard error has to name the file.
    QVERIFY(result.err.contains(path.toUtf8()));
}

void TestWaveGain::badArguments()
{
    const QString path = writeWav("args.wav", 2, 44100, sine(2, 44100, 0.5, 1000.0));
    // Each call differs from runOn's arguments: --stdout left out, -g without its value before the
    // path, or the unknown --loud.
    QCOMPARE(run({"-y", path}).exitCode, 2);
    QCOMPARE(run({"--stdout", "-g", path}).exitCode, 2);
    QCOMPARE(run({"--stdout", "--loud", path}).exitCode, 2);
}

QTEST_GUILESS_MAIN(TestWaveGain)
#include "tst_wavegain.moc"
