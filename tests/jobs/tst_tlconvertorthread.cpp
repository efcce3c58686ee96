/*
 * Runs TLConvertorThread end to end in each mode: album song, audio sync with the person's
 * recording, and General MIDI. Its inputs are MIDI, Ogg and WAV files made in a fresh temporary
 * folder with in/ and out/ subfolders. convert copies an Options into the job's setters, starts
 * the job, waits for it and returns its error code. Outputs are checked sample by sample: the
 * right channel against CKHConverter run directly with the same seed, the left against the mix the
 * test works out, and out/ for any stray work file. Tests that put a fake replay-gain tool first
 * on PATH rely on cleanup to restore the PATH that initTestCase recorded.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "engine/package/workfile.h"
#include "engine/pianodata/khconverter.h"
#include "engine/quicktime/systemmedialayer.h"
#include "jobs/tlconvertorthread.h"
#include "jobs/toolsearchpath.h"
#include "tests/support/khsignal.h"
#include "tests/support/killedwork.h"
#include "tests/support/oggsongwriter.h"
#include "tests/support/smfbuilder.h"
#include "tests/support/tonefile.h"
#include "tests/support/wavfixture.h"
#include "tests/support/writemeter.h"

using fixture::bytes;
using fixture::SmfTrack;

namespace {

// A file that cannot be opened reads as an empty array, so a missing output fails any comparison
// with bytes a test expects.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The name of a work file this process's conversion to output makes: hidden beside it, after it.
QString workName(const QString &output, const QString &suffix)
{
    // The id is the test process's own, since the job runs as a thread inside it. A probe killed
    // in another process leaves names carrying its own id instead, which
    // killedConversionKeepsTheEarlierWav looks for. An output without a dot, such as "Song",
    // simply gets the whole name.
    return "." + output + ".tunelark-" + QString::number(QCoreApplication::applicationPid()) + suffix;
}

// Mono samples of amplitude × sin(2π·hz·i/rate), rounded to the nearest integer. sine(2 * 44100,
// 6000, 440) is two seconds of a 440 Hz tone between −6000 and 6000 at the default rate.
QVector<qint16> sine(int frames, double amplitude, double hz, int rate = 44100)
{
    QVector<qint16> out;
    for (int i = 0; i < frames; ++i)
        out << qint16(std::lround(amplitude * std::sin(2 * M_PI * hz * i / rate)));
    return out;
}

// Builds stereo frames, a's sample first, giving 2 × a.size() samples; b must be at least as long
// as a.
QVector<qint16> interleave(const QVector<qint16> &a, const QVector<qint16> &b)
{
    QVector<qint16> out;
    for (int i = 0; i < a.size(); ++i)
        out << a[i] << b[i];
    return out;
}

// The largest absolute sample from index from on. An empty range gives 0, so a peak of 0 proves
// exact silence rather than low noise.
int peak(const QVector<qint16> &samples, int from = 0)
{
    int p = 0;
    for (int i = from; i < samples.size(); ++i)
        p = qMax(p, qAbs(int(samples[i])));
    return p;
}

// Summed in double so squares of up to 32768² cannot overflow. Returns 0.0 when from is at or past
// the end instead of dividing by zero.
double rms(const QVector<qint16> &samples, int from)
{
    double sum = 0.0;
    for (int i = from; i < samples.size(); ++i)
        sum += double(samples[i]) * samples[i];
    return samples.size() > from ? std::sqrt(sum / (samples.size() - from)) : 0.0;
}

// Holds only when every sample lies within ±1 and there is at least one sample, so an empty
// channel never passes as noise.
bool onlyNoise(const QVector<qint16> &samples)
{
    for (qint16 s : samples) {
        if (s < -1 || s > 1)
            return false;
    }
    return !samples.isEmpty();
}

// Notes on channel 1 at 120 beats per minute with the given velocities one beat apart.
SmfTrack pianoTrack(const QList<int> &velocities, quint16 division)
{
    SmfTrack track;
    track.event(0, bytes({0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}));
    for (int velocity : velocities) {
        track.event(division, bytes({0x90, 0x3C, velocity}));
        track.event(division / 2, bytes({0x80, 0x3C, 0x40}));
    }
    track.endOfTrack(division);
    return track;
}

// Passes the same division to pianoTrack and to the file, so the note delays stay one beat long
// whatever division a caller picks.
QByteArray pianoSong(const QList<int> &velocities, quint16 division = 480)
{
    return fixture::smfFile(0, division, QList<SmfTrack>{pianoTrack(velocities, division)});
}

// The title event as the piano must receive it: seven header bytes, 21 bytes of 7-bit text padded
// with zeros, F7; in the file F0 is followed by the length of the rest.
QByteArray titleEvent(const QByteArray &text)
{
    // The 28 counts what follows it: six header bytes, the 21 padded text bytes and F7, 6 + 21 +
    // 1. leftJustified pads but never cuts, so callers pass at most 20 bytes, which leaves at
    // least one zero.
    return bytes({0xF0, 28, 0x00, 0x00, 0x2A, 0x00, 0x01, 0x01}) + text.leftJustified(21, '\0') + bytes({0xF7});
}

// A song of 44 bytes that lasts for days: the slowest tempo, one note (or a drum: channel 10) held
// for 2^28 ticks.
SmfTrack heldNoteTrack(int channel = 0)
{
    // 0xFFFFFF is the largest tempo the three-byte field can state. 0x0FFFFFFF is the largest
    // delta a four-byte variable-length quantity holds, so the note is as long as a single event
    // can make it.
    return SmfTrack()
        .event(0, fixture::tempoEvent(0xFFFFFF))
        .event(0, bytes({ 0x90 | channel, 0x3C, 0x50 }))
        .event(0x0FFFFFFF, bytes({ 0x80 | channel, 0x3C, 0x40 }))
        .endOfTrack();
}

// The same held note in files of different divisions; the rows use 480 and 960, and channel 9 for
// the drum.
QByteArray heldNoteSong(quint16 division, int channel = 0)
{
    return fixture::smfFile(0, division, QList<SmfTrack> { heldNoteTrack(channel) });
}

// A system without a media layer: it never starts, so no version can be read.
class MissingMediaLayer : public SystemMediaLayer
{
public:
    // resultCodes passes this layer for a recording that is not a WAV and for other instruments,
    // and expects code 24 in both cases.
    qint16 start() override { return -1; }
};

// Settings that convert hands to the job's setters. The defaults are a conversion with volume
// consistency and always-play off, no audio folder, and no media layer given by the test.
struct Options
{
    bool volumeConsistency = false;
    bool alwaysPlay = false;
    // A null string leaves setAudioDir uncalled; an empty but non-null string still sets it.
    QString audioDir;
    QString audioFile;
    // Passed to setWaveGainTimeout. replayGainTool lowers it to 2000 so that a tool sleeping 30
    // seconds runs past it.
    int waveGainTimeout = 600000;
    // Not owned: the object must outlive the convert call that uses it.
    MediaLayer *mediaLayer = nullptr;
    // True writes the piano signal into a WAV of its own and reads it back; false renders it
    // straight into the mix. signalStreamedOrThroughFileGivesTheSameWav requires the two to match
    // byte for byte.
    bool signalThroughFile = false;
};

} // namespace

class TestConvertorThread : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void modeNeverSet();
    void albumMidiSong_data();
    void albumMidiSong();
    void albumOggSong();
    void albumOggSongEvenedOut();
    void sameMidiTwiceIsByteIdentical();
    void audioSyncWithWav_data();
    void audioSyncWithWav();
    void audioSyncThroughMediaLayer_data();
    void audioSyncThroughMediaLayer();
    void audioSyncOfAnOggSong_data();
    void audioSyncOfAnOggSong();
    void generalMidi_data();
    void generalMidi();
    void generalMidiTitle_data();
    void generalMidiTitle();
    void resultCodes_data();
    void resultCodes();
    void songTooLongForAWavIsRefusedUnwritten_data();
    void songTooLongForAWavIsRefusedUnwritten();
    void replayGainTool_data();
    void replayGainTool();
    void replayGainInvocation_data();
    void replayGainInvocation();
    void gainedRecordingIsMixedAsTheToolWroteIt_data();
    void gainedRecordingIsMixedAsTheToolWroteIt();
    void leftoverCopyIsReplaced();
    void recordingNamedLikeTheCopyIsKept();
    void killedConversionKeepsTheEarlierWav_data();
    void killedConversionKeepsTheEarlierWav();
    void signalStreamedOrThroughFileGivesTheSameWav_data();
    void signalStreamedOrThroughFileGivesTheSameWav();

private:
    // A mode of 0 leaves setMode uncalled. A job still running after 240 seconds gives −1, so a
    // hang fails the comparison instead of stalling the suite.
    int convert(int mode, const QString &input, const QString &output, const Options &options = Options());
    QString in(const QString &name) const { return m_dir->filePath("in/" + name); }
    QString out(const QString &name) const { return m_dir->filePath("out/" + name); }
    // Hidden entries are listed because the job's work files start with a dot, and each one counts
    // as a leftover.
    QStringList outEntries() const;
    // Returns an empty path when writing fails, so the conversion that follows fails instead of
    // reading some other file.
    QString writeIn(const QString &name, const QByteArray &data);
    // Only the rate in the header changes with rate. Track48.wav holds the same 88200 frames as
    // Track.wav, declared at 48 kHz.
    QString userWav(const QString &name, int rate = 44100);
    // An audio sync with volume consistency of the person's recording in/Track.wav.
    Options evenedRecording() const;
    fixture::SignalWav khSignalOf(const QString &midiPath);
    QString fakeTool(const QString &script);

    // Replaced in init for every test function. Destroying the previous QTemporaryDir removes its
    // folder with all it holds.
    std::unique_ptr<QTemporaryDir> m_dir;
    // The search path with the build's tools added, which cleanup puts back.
    QByteArray m_path;
    // Set once in initTestCase: 88200 samples each, two seconds at 44.1 kHz, a 440 Hz tone at 6000
    // on the left and a 660 Hz tone at 2000 on the right.
    QVector<qint16> m_userLeft;
    QVector<qint16> m_userRight;
};

void TestConvertorThread::initTestCase()
{
    m_path = qgetenv("PATH");
    // The tools must be added and the replay-gain tool found before any test runs. m_path is read
    // again afterwards, so the PATH that cleanup restores still holds them.
    QVERIFY(!addToolsToSearchPath().isEmpty());
    QVERIFY(!QStandardPaths::findExecutable("wavegain").isEmpty());
    m_path = qgetenv("PATH");
    m_userLeft = sine(2 * 44100, 6000.0, 440.0);
    m_userRight = sine(2 * 44100, 2000.0, 660.0);
}

void TestConvertorThread::init()
{
    // Each test function gets an empty folder, so outEntries sees only what that test's own
    // conversions wrote.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir(m_dir->path()).mkpath("in"));
    QVERIFY(QDir(m_dir->path()).mkpath("out"));
}

void TestConvertorThread::cleanup()
{
    // fakeTool and the tool-missing row of replayGainTool rewrite PATH; without this, the next
    // test would run a fake tool or no tool.
    qputenv("PATH", m_path);
}

int TestConvertorThread::convert(int mode, const QString &input, const QString &output, const Options &options)
{
    // One job per call, fully configured before start and destroyed once wait returns.
    TLConvertorThread job;
    job.setAlwaysPlay(options.alwaysPlay);
    job.setVolumeConsistencyAdjust(options.volumeConsistency);
    if (!options.audioDir.isNull())
        job.setAudioDir(QDir(options.audioDir));
    job.setAudioFileName(options.audioFile);
    job.setInputPath(input);
    job.setOutputPath(output);
    job.setWaveGainTimeout(options.waveGainTimeout);
    job.setMediaLayer(options.mediaLayer);
    job.setSignalThroughFile(options.signalThroughFile);
    if (mode)
        job.setMode(mode);
    job.start();
    if (!job.wait(240000))
        return -1;
    return job.errorCode();
}

QStringList TestConvertorThread::outEntries() const
{
    return QDir(m_dir->filePath("out")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

QString TestConvertorThread::writeIn(const QString &name, const QByteArray &data)
{
    const QString path = in(name);
    return fixture::writeFile(path, data) ? path : QString();
}

// The user's own recording: two seconds of two different tones, so the mix must average them.
QString TestConvertorThread::userWav(const QString &name, int rate)
{
    return writeIn(name, fixture::wavFile(fixture::WavFormat(2, quint32(rate)),
                                          fixture::pcm16(interleave(m_userLeft, m_userRight))));
}

Options TestConvertorThread::evenedRecording() const
{
    Options options;
    options.volumeConsistency = true;
    options.audioDir = m_dir->filePath("in");
    options.audioFile = "Track.wav";
    return options;
}

// The signal WAV the converter makes of a MIDI file, seeded as the job seeds it.
fixture::SignalWav TestConvertorThread::khSignalOf(const QString &midiPath)
{
    // The reference is written outside out/, so it never shows among the entries a test checks.
    const QString wav = m_dir->filePath("reference.wav");
    CKHConverter converter;
    converter.openInput(QFile::encodeName(midiPath).toStdString());
    converter.openWav(QFile::encodeName(wav).toStdString());
    // Seeding with 1 right before convert, as the job seeds, makes the converter's output repeat
    // exactly, so whole channels can be compared sample by sample.
    srand(1);
    converter.convert();
    converter.closeWav();
    converter.closeInput();
    const fixture::SignalWav signal = fixture::readSignalWav(wav);
    QFile::remove(wav);
    return signal;
}

// A replay-gain tool of the test's making, found first on the search path.
QString TestConvertorThread::fakeTool(const QString &script)
{
    const QString folder = m_dir->filePath("fake");
    QDir().mkpath(folder);
    QFile tool(folder + "/wavegain");
    if (!tool.open(QIODevice::WriteOnly))
        return QString();
    // The script first sets real to the build's tool in the folder named by the environment
    // variable, then runs the given lines. This lets a row run the real tool and misbehave
    // afterwards.
    tool.write("#!/bin/sh\nreal=\"$TUNELARK_TOOLS_DIR/wavegain\"\n" + script.toUtf8() + "\n");
    tool.close();
    tool.setPermissions(tool.permissions() | QFile::ExeOwner);
    // The fake folder goes ahead of the recorded PATH, so a search for the tool by its bare name
    // finds the fake first.
    qputenv("PATH", QFile::encodeName(folder) + ":" + m_path);
    return folder;
}

void TestConvertorThread::modeNeverSet()
{
    TLConvertorThread job;
    // The error code is 0 before any run.
    QCOMPARE(job.errorCode(), 0);
    job.setInputPath(writeIn("song.mid", pianoSong({100})));
    job.setOutputPath(out("Song.wav"));
    job.start();
    QVERIFY(job.wait(60000));
    // With no mode set, the run ends with UnknownModeError and writes nothing into out/.
    QCOMPARE(job.errorCode(), int(TLConvertorThread::UnknownModeError));
    QVERIFY(outEntries().isEmpty());
}

void TestConvertorThread::albumMidiSong_data()
{
    QTest::addColumn<bool>("volumeConsistency");
    QTest::addColumn<QList<int>>("expectedVelocities");
    QTest::newRow("volume consistency off: the converter's own WAV") << false << QList<int>{100, 100, 80};
    // Each velocity drops by 29, keeping the 20-step gap between 100 and 80.
    QTest::newRow("volume consistency on: velocities evened out") << true << QList<int>{71, 71, 51};
}

void TestConvertorThread::albumMidiSong()
{
    QFETCH(bool, volumeConsistency);
    QFETCH(QList<int>, expectedVelocities);

    const QString song = writeIn("Song~1.mid", pianoSong({100, 100, 80}));
    Options options;
    options.volumeConsistency = volumeConsistency;
    QCOMPARE(convert(TLConvertorThread::AlbumSongMode, song, out("Song.wav"), options), 0);
    // Only the output may remain; any work file left beside it fails here.
    QCOMPARE(outEntries(), QStringList{"Song.wav"});

    const fixture::SignalWav output = fixture::readSignalWav(out("Song.wav"));
    const fixture::SignalWav expected = khSignalOf(writeIn("expected.mid", pianoSong(expectedVelocities)));
    QVERIFY(!expected.right.isEmpty());
    QCOMPARE(output.right, expected.right);
    // With no audio in an album MIDI song, the left channel is entirely the fixture's noise
    // series, as long as the output.
    QCOMPARE(output.left, fixture::noiseSeries(output.left.size()));
}

void TestConvertorThread::albumOggSong()
{
    fixture::OggSong ogg;
    ogg.midiTrack = pianoTrack({100, 30}, 480).bytes();
    // The upper-case suffix must still be taken as an Ogg song, since the job succeeds and matches
    // the converter's own reading.
    QVERIFY(fixture::writeOggSong(in("Moon River~2.OGG"), ogg));
    QCOMPARE(convert(TLConvertorThread::AlbumSongMode, in("Moon River~2.OGG"), out("Moon.wav")), 0);
    QCOMPARE(outEntries(), QStringList{"Moon.wav"});
    // Without volume consistency the output is the converter's own WAV: audio left, signal right.
    const QByteArray output = readAll(out("Moon.wav"));
    QVERIFY(output.size() > 44);
    const QString reference = m_dir->filePath("reference.wav");
    {
        CKHConverter converter;
        converter.openInput(QFile::encodeName(in("Moon River~2.OGG")).toStdString());
        converter.openWav(QFile::encodeName(reference).toStdString());
        srand(1);
        QCOMPARE(converter.convert(), 0);
        converter.closeWav();
        converter.closeInput();
    }
    QCOMPARE(output, readAll(reference));
    // Past the 1826-frame lead-in, the left channel carries the Ogg's audio, loud enough to peak
    // above 10000.
    QVERIFY(peak(fixture::readSignalWav(out("Moon.wav")).left, 1826) > 10000);
}

void TestConvertorThread::albumOggSongEvenedOut()
{
    // A stream counting 96 ticks to the quarter note. Its demultiplexed MIDI file used to state
    // 480, so the piano played five times too slow against the audio.
    fixture::OggSong ogg;
    // 96 ticks to the quarter note, three seconds of a 1 kHz tone, and the three-note track timed
    // in the same ticks.
    ogg.ticks = 96;
    ogg.seconds = 3.0;
    ogg.frequency = 1000.0;
    ogg.midiTrack = pianoTrack({100, 100, 80}, 96).bytes();
    QVERIFY(fixture::writeOggSong(in("Song.ogg"), ogg));
    Options options;
    options.volumeConsistency = true;
    QCOMPARE(convert(TLConvertorThread::AlbumSongMode, in("Song.ogg"), out("Song.wav"), options), 0);
    QCOMPARE(outEntries(), QStringList{"Song.wav"});

    const fixture::SignalWav output = fixture::readSignalWav(out("Song.wav"));
    const fixture::SignalWav signal = khSignalOf(writeIn("expected.mid", pianoSong({71, 71, 51}, 96)));
    // The audio outlasts the piano, so the right channel runs on past the signal and must be
    // exactly silent there.
    QVERIFY(output.right.size() >= signal.right.size());
    QCOMPARE(output.right.mid(0, signal.right.size()), signal.right);
    QCOMPARE(peak(output.right, signal.right.size()), 0);
    // The audio after the converter's lead-in, replay-gained: a 1 kHz tone at half of full scale
    // in both channels reads -6 LUFS and is brought to -12.5 LUFS, an RMS of 10^(-12.47 / 20) / √2.
    QVERIFY(onlyNoise(output.left.mid(0, 1826)));
    // −18 + 5.53 = −12.47 dB, so 10^(−12.47/20) ≈ 0.2379 of full scale at peak, × 32767 ≈ 7795, ÷
    // √2 ≈ 5512 as RMS. The 5% tolerance allows about ±276.
    const double expected = 32767 * std::pow(10.0, (-18.0 + 5.53) / 20.0) / std::sqrt(2.0);
    // Exactly 132300 frames, three seconds after the lead-in, so the tone's end and any silence
    // after it stay out of the average.
    const double level = rms(output.left.mid(0, 1826 + 3 * 44100), 1826);
    QVERIFY2(qAbs(level - expected) < expected * 0.05, qPrintable(QString::number(level)));
}

void TestConvertorThread::sameMidiTwiceIsByteIdentical()
{
    const QString song = writeIn("Song.mid", pianoSong({90, 40, 70}));
    QCOMPARE(convert(TLConvertorThread::AlbumSongMode, song, out("One.wav")), 0);
    // Two runs of the same song into different outputs must be byte-identical, so nothing written
    // may depend on when a run happens.
    QCOMPARE(convert(TLConvertorThread::AlbumSongMode, song, out("Two.wav")), 0);
    QVERIFY(readAll(out("One.wav")).size() > 44);
    QCOMPARE(readAll(out("One.wav")), readAll(out("Two.wav")));
}

void TestConvertorThread::audioSyncWithWav_data()
{
    QTest::addColumn<QString>("audioName");
    QTest::addColumn<bool>("longerMidi");
    // The one-note song ends before the recording does; the three-note song ends after it.
    QTest::newRow("recording longer than the song") << "Track.wav" << false;
    QTest::newRow("song longer than the recording, upper-case suffix") << "Track.WAV" << true;
}

void TestConvertorThread::audioSyncWithWav()
{
    QFETCH(QString, audioName);
    QFETCH(bool, longerMidi);

    const QList<int> velocities = longerMidi ? QList<int>{60, 60, 60} : QList<int>{60};
    const QString song = writeIn("Song.mid", pianoSong(velocities));
    const QString audio = userWav(audioName);
    const QByteArray userBytes = readAll(audio);
    Options options;
    options.audioDir = m_dir->filePath("in");
    options.audioFile = audioName;
    QCOMPARE(convert(TLConvertorThread::AudioSyncMode, song, out("Song.wav"), options), 0);
    QCOMPARE(outEntries(), QStringList{"Song.wav"});
    // The person's recording must come out of the conversion unchanged.
    QCOMPARE(readAll(audio), userBytes);

    const fixture::SignalWav output = fixture::readSignalWav(out("Song.wav"));
    const fixture::SignalWav signal = khSignalOf(song);
    // The recording starts 12120 frames into the mix. The output lasts as long as the longer of
    // the signal and 12120 + 88200 = 100320 frames.
    const int delay = 12120;
    const int frames = qMax(signal.right.size(), delay + m_userLeft.size());
    // Confirms that each row really exercises the case its name gives.
    QCOMPARE(longerMidi, signal.right.size() > delay + m_userLeft.size());
    QCOMPARE(output.left.size(), frames);
    QVector<qint16> left(frames, 0);
    for (int i = 0; i < m_userLeft.size(); ++i)
        left[delay + i] = qint16((int(m_userLeft[i]) + int(m_userRight[i])) >> 1);
    QCOMPARE(output.left, left);
    QVector<qint16> right = signal.right;
    // resize pads with zeros, so a signal shorter than the mix ends in silence.
    right.resize(frames);
    QCOMPARE(output.right, right);
}

void TestConvertorThread::audioSyncThroughMediaLayer_data()
{
    QTest::addColumn<bool>("volumeConsistency");
    QTest::addColumn<double>("expectedPeak");
    // The tone is 0.5 of full scale on the left and 0.25 on the right, in phase, so the mix to
    // mono peaks at 0.375. Replay gain brings its -8.7 LUFS to -12.5 LUFS.
    QTest::newRow("volume consistency off") << false << 0.375 * 32767;
    // 0.375 × 32767 ≈ 12288. Going from −8.7 to −12.5 LUFS is −3.8 dB, a factor of about 0.65,
    // which gives about 7987.
    QTest::newRow("volume consistency on: gained without a copy") << true << 0.375 * 32767 * 0.65;
}

void TestConvertorThread::audioSyncThroughMediaLayer()
{
    QFETCH(bool, volumeConsistency);
    QFETCH(double, expectedPeak);

    fixture::OggSong recording;
    // Audio only, with no MIDI stream; it is not a WAV, so it goes through the media layer.
    recording.withMidi = false;
    recording.seconds = 2.0;
    QVERIFY(fixture::writeOggSong(in("Track.ogg"), recording));
    const QByteArray userBytes = readAll(in("Track.ogg"));
    const QString song = writeIn("Song.mid", pianoSong({64}));
    Options options;
    options.volumeConsistency = volumeConsistency;
    options.audioDir = m_dir->filePath("in");
    options.audioFile = "Track.ogg";
    QCOMPARE(convert(TLConvertorThread::AudioSyncMode, song, out("Song.wav"), options), 0);
    QCOMPARE(outEntries(), QStringList{"Song.wav"});
    QCOMPARE(readAll(in("Track.ogg")), userBytes);

    const fixture::SignalWav output = fixture::readSignalWav(out("Song.wav"));
    const fixture::SignalWav signal = khSignalOf(song);
    QCOMPARE(output.right.mid(0, signal.right.size()), signal.right);
    // Before frame 12120 the left channel is exact silence; after it the peak must land within 10%
    // of the row's value.
    QCOMPARE(peak(output.left.mid(0, 12120)), 0);
    const int level = peak(output.left, 12120);
    QVERIFY2(qAbs(level - expectedPeak) < expectedPeak * 0.1, qPrintable(QString::number(level)));
}

void TestConvertorThread::audioSyncOfAnOggSong_data()
{
    QTest::addColumn<bool>("volumeConsistency");
    QTest::addColumn<QList<int>>("expectedVelocities");
    QTest::newRow("volume consistency off: the stream as it is") << false << QList<int> { 100, 100, 80 };
    // The Ogg song was read as a Standard MIDI file to even it out, and failed with 20.
    QTest::newRow("volume consistency on: the stream evened out") << true << QList<int> { 71, 71, 51 };
}

// A Duotrack song stored as an Ogg song: its piano data is the Ogg's MIDI stream, its
// accompaniment the person's recording, exactly as for the same stream in a Standard MIDI file.
void TestConvertorThread::audioSyncOfAnOggSong()
{
    QFETCH(bool, volumeConsistency);
    QFETCH(QList<int>, expectedVelocities);

    fixture::OggSong ogg;
    ogg.seconds = 0.5;
    ogg.midiTrack = pianoTrack({ 100, 100, 80 }, 480).bytes();
    QVERIFY(fixture::writeOggSong(in("Song.ogg"), ogg));
    // The same track as a Standard MIDI file. Converted with the same options, it gives the
    // reference for the left channel.
    const QString sameStream = writeIn("Song.mid", pianoSong({ 100, 100, 80 }));
    userWav("Track.wav");
    Options options = evenedRecording();
    options.volumeConsistency = volumeConsistency;
    QCOMPARE(convert(TLConvertorThread::AudioSyncMode, in("Song.ogg"), out("Song.wav"), options), 0);
    QCOMPARE(convert(TLConvertorThread::AudioSyncMode, sameStream, out("Reference.wav"), options), 0);
    QCOMPARE(outEntries(), (QStringList { "Reference.wav", "Song.wav" }));

    const fixture::SignalWav output = fixture::readSignalWav(out("Song.wav"));
    const fixture::SignalWav signal = khSignalOf(writeIn("expected.mid", pianoSong(expectedVelocities)));
    QVERIFY(output.right.size() >= signal.right.size());
    QCOMPARE(output.right.mid(0, signal.right.size()), signal.right);
    // Both conversions must mix the recording identically, whatever container carried the piano
    // data.
    QCOMPARE(output.left, fixture::readSignalWav(out("Reference.wav")).left);
}

void TestConvertorThread::generalMidi_data()
{
    QTest::addColumn<bool>("others");
    QTest::addColumn<bool>("volumeConsistency");
    QTest::newRow("piano only, volume consistency on") << false << true;
    QTest::newRow("with other instruments") << true << false;
}

void TestConvertorThread::generalMidi()
{
    QFETCH(bool, others);
    QFETCH(bool, volumeConsistency);

    // The title holds an e with acute accent, a Latin-1 byte above 7F.
    const QByteArray name = bytes({0xFF, 0x03, 9}) + QByteArray("Caf\xE9 Noir");
    const QByteArray tempo = bytes({0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20});
    SmfTrack song;
    song.event(0, name).event(0, tempo);
    // 0xC1, 0x91 and 0x81 address channel 2, the other instrument, while the piano's notes stay on
    // channel 1.
    if (others)
        song.event(0, bytes({0xC1, 48}));
    song.event(480, bytes({0x90, 0x3C, 100}));
    if (others)
        song.event(0, bytes({0x91, 0x40, 90}));
    song.event(480, bytes({0x80, 0x3C, 0x40}));
    if (others)
        song.event(0, bytes({0x81, 0x40, 0x40}));
    song.endOfTrack(480);
    const QString midi = writeIn("Cafe.mid", fixture::smfFile(0, 480, QList<SmfTrack>{song}));

    // A lone velocity of 100 is moved to the middle of the range, 64.
    const int velocity = volumeConsistency ? 64 : 100;
    SmfTrack piano;
    // The piano used to receive the title's E9 as a status byte and the rest as stray messages.
    piano.event(0, titleEvent("Caf? Noir")).event(0, name).event(0, tempo);
    piano.event(480, bytes({0x90, 0x3C, velocity})).event(480, bytes({0x80, 0x3C, 0x40})).endOfTrack(480);
    const fixture::SignalWav signal = khSignalOf(writeIn("expected.mid", fixture::smfFile(0, 480, QList<SmfTrack>{piano})));

    Options options;
    options.volumeConsistency = volumeConsistency;
    QCOMPARE(convert(TLConvertorThread::GeneralMidiMode, midi, out("Cafe.wav"), options), 0);
    QCOMPARE(outEntries(), QStringList{"Cafe.wav"});
    const fixture::SignalWav output = fixture::readSignalWav(out("Cafe.wav"));
    // Piano only: the output is the converter's own WAV, with the signal on the right and noise on
    // the left.
    if (!others) {
        QCOMPARE(output.right, signal.right);
        QCOMPARE(output.left, fixture::noiseSeries(output.left.size()));
        return;
    }
    // The other instruments' rendering can outlast the piano, so only the signal's length of the
    // right channel is compared.
    QVERIFY(output.right.size() >= signal.right.size());
    QCOMPARE(output.right.mid(0, signal.right.size()), signal.right);
    // The other instruments, rendered, start after the delay that keeps them in step with the piano.
    QCOMPARE(peak(output.left.mid(0, 12120)), 0);
    QVERIFY(peak(output.left, 12120) > 100);
}

void TestConvertorThread::generalMidiTitle_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("trackName");
    QTest::addColumn<QByteArray>("titleText");

    // The name stops at the first dot, not the last, so "Blue.Moon.mid" gives "Blue".
    QTest::newRow("no track name: the file name up to its first dot") << "Blue.Moon.mid" << QByteArray() << QByteArray("Blue");
    QTest::newRow("exactly 20 characters, then one zero") << "Song.mid" << QByteArray("ABCDEFGHIJKLMNOPQRST")
                                                          << QByteArray("ABCDEFGHIJKLMNOPQRST");
    QTest::newRow("longer title cut to 20 characters") << "Song.mid" << QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZ")
                                                       << QByteArray("ABCDEFGHIJKLMNOPQRST");
}

void TestConvertorThread::generalMidiTitle()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, trackName);
    QFETCH(QByteArray, titleText);

    // For the row without a track name, this builds an event of length 0 that neither track uses.
    const QByteArray name = bytes({0xFF, 0x03, int(trackName.size())}) + trackName;
    const QByteArray tempo = bytes({0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20});
    SmfTrack song;
    SmfTrack piano;
    // The title event comes first in the piano's file, ahead of the name when there is one.
    piano.event(0, titleEvent(titleText));
    if (!trackName.isEmpty()) {
        song.event(0, name);
        piano.event(0, name);
    }
    song.event(0, tempo).event(480, bytes({0x90, 0x3C, 100})).event(480, bytes({0x80, 0x3C, 0x40})).endOfTrack(480);
    piano.event(0, tempo).event(480, bytes({0x90, 0x3C, 100})).event(480, bytes({0x80, 0x3C, 0x40})).endOfTrack(480);
    const QString midi = writeIn(fileName, fixture::smfFile(0, 480, QList<SmfTrack>{song}));
    const fixture::SignalWav signal = khSignalOf(writeIn("expected.mid", fixture::smfFile(0, 480, QList<SmfTrack>{piano})));

    QCOMPARE(convert(TLConvertorThread::GeneralMidiMode, midi, out("Song.wav")), 0);
    QCOMPARE(outEntries(), QStringList{"Song.wav"});
    QVERIFY(!signal.right.isEmpty());
    QCOMPARE(fixture::readSignalWav(out("Song.wav")).right, signal.right);
}

// Each row gives the mode, the input to build, volume consistency, the recording's path under in/,
// an out/ entry to block with a folder, whether the layer that never starts is passed, and the
// code the run must end with.
void TestConvertorThread::resultCodes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("volumeConsistency");
    QTest::addColumn<QString>("audioFile");
    QTest::addColumn<QString>("occupied");
    QTest::addColumn<bool>("noMediaLayer");
    QTest::addColumn<int>("code");

    const int album = TLConvertorThread::AlbumSongMode;
    const int sync = TLConvertorThread::AudioSyncMode;
    const int gm = TLConvertorThread::GeneralMidiMode;
    // Points the audio folder at in/missing, which is never created.
    QTest::newRow("audio folder missing") << sync << "song" << false << "missing/Track.wav" << "" << false << 20;
    QTest::newRow("audio file name empty") << sync << "song" << false << "" << "" << false << 20;
    QTest::newRow("unreadable MIDI, album song") << album << "text" << true << "" << "" << false << 20;
    QTest::newRow("unreadable MIDI, audio sync") << sync << "text" << true << "Track.wav" << "" << false << 20;
    QTest::newRow("unreadable MIDI, General MIDI") << gm << "text" << false << "" << "" << false << 20;
    // The same text ends with 20 when volume consistency is on and with 21 when it is off.
    QTest::newRow("neither Ogg nor MIDI for the converter") << album << "text" << false << "" << "" << false << 21;
    QTest::newRow("Ogg song that cannot be demultiplexed") << album << "broken ogg" << true << "" << "" << false << 21;
    // An Ogg FLAC file used to become 41 ms of noise, reported as converted.
    QTest::newRow("Ogg file of neither Vorbis nor MIDI") << album << "flac ogg" << false << "" << "" << false << 21;
    QTest::newRow("Ogg file of neither Vorbis nor MIDI, demultiplexed") << album << "flac ogg" << true << "" << "" << false << 21;
    // A MIDI file the converter could not finish used to go on to the reader, which failed with 20.
    QTest::newRow("demultiplexed MIDI cannot be written") << album << "ogg" << true << ""
                                                          << ".sourceM" << false << 21;
    QTest::newRow("SMPTE timing the converter cannot time, audio sync") << sync << "smpte" << true << "Track.wav" << "" << false << 21;
    QTest::newRow("SMPTE timing the converter cannot time, General MIDI") << gm << "smpte" << false << "" << "" << false << 21;
    // The same samples as Track.wav, with 48000 in the header.
    QTest::newRow("48 kHz recording") << sync << "song" << false << "Track48.wav" << "" << false << 22;
    QTest::newRow("enhanced MIDI cannot be written") << album << "song" << true << ""
                                                     << ".enhanced" << false << 25;
    QTest::newRow("enhanced MIDI cannot be written, audio sync") << sync << "song" << true << "Track.wav"
                                                                 << ".enhanced" << false << 25;
    QTest::newRow("piano part cannot be written") << gm << "song" << false << ""
                                                  << ".piano.mid" << false << 25;
    QTest::newRow("other instruments cannot be written") << gm << "band" << false << ""
                                                         << ".other.mid" << false << 26;
    QTest::newRow("other instruments cannot be rendered") << gm << "band" << false << ""
                                                          << ".other.wav" << false << 27;
    // The piano-data WAV used to be moved unchecked, reporting 0 with no output.
    QTest::newRow("album song output cannot be placed") << album << "song" << false << "" << "Song.wav" << false << 28;
    QTest::newRow("General MIDI output cannot be placed") << gm << "song" << false << "" << "Song.wav" << false << 22;
    QTest::newRow("no media layer for a recording that is not a WAV") << sync << "song" << false << "Track.m4a" << "" << true << 24;
    QTest::newRow("no media layer for other instruments") << gm << "band" << false << "" << "" << true << 24;
    QTest::newRow("recording the media layer cannot read") << sync << "song" << false << "Track.m4a" << "" << false << 29;
}

void TestConvertorThread::resultCodes()
{
    QFETCH(int, mode);
    QFETCH(QString, input);
    QFETCH(bool, volumeConsistency);
    QFETCH(QString, audioFile);
    QFETCH(QString, occupied);
    QFETCH(bool, noMediaLayer);
    QFETCH(int, code);

    QString path;
    if (input == "song") {
        path = writeIn("Song.mid", pianoSong({80, 90}));
    } else if (input == "band") {
        SmfTrack band;
        band.event(0, bytes({0xC1, 48})).event(0, bytes({0x90, 0x3C, 100})).event(0, bytes({0x91, 0x40, 90}));
        band.event(480, bytes({0x80, 0x3C, 0})).event(0, bytes({0x81, 0x40, 0})).endOfTrack();
        path = writeIn("Band.mid", fixture::smfFile(0, 480, QList<SmfTrack>{band}));
    } else if (input == "smpte") {
        // 25 frames a second, 40 ticks a frame: the reader takes it, the signal cannot be timed.
        path = writeIn("Song.mid", fixture::smfFile(0, 0xE728, QList<SmfTrack>{pianoTrack({80, 90}, 40)}));
    } else if (input == "ogg") {
        fixture::OggSong ogg;
        ogg.midiTrack = pianoTrack({80, 90}, 480).bytes();
        path = in("Song.ogg");
        QVERIFY(fixture::writeOggSong(path, ogg));
    } else if (input == "flac ogg") {
        path = in("Song.ogg");
        // An Ogg holding FLAC audio, half a second at 44.1 kHz in two channels, with neither
        // Vorbis nor MIDI.
        QVERIFY(fixture::writeToneFile(path, 0.5, 44100, 2, {"-c:a", "flac"}));
    } else if (input == "broken ogg") {
        path = writeIn("Song.ogg", "these are words, not an Ogg song\n");
    } else {
        path = writeIn("Song.mid", "these are words, not MIDI\n");
    }
    // Every recording is written for every row, so the row's audioFile alone decides which one the
    // job reads.
    userWav("Track.wav");
    userWav("Track48.wav", 48000);
    writeIn("Track.m4a", "not audio of any kind the media layer knows\n");
    // A folder in the way of a file the conversion must write: the output, or a work file of the
    // given suffix.
    if (occupied.startsWith('.'))
        occupied = workName("Song.wav", occupied);
    // A folder with an entry inside stands where the job must write that file, so the write fails.
    if (!occupied.isEmpty())
        QVERIFY(QDir().mkpath(out(occupied) + "/inside"));
    // Where the output is free, a WAV of an earlier conversion lies there, and a failure keeps it.
    const QByteArray earlier = fixture::wavFile(fixture::WavFormat(2), fixture::pcm16(QVector<qint16>(44100, 777)));
    // An earlier WAV sits at the output unless the output itself is the blocked entry.
    const bool earlierOutput = occupied != "Song.wav";
    if (earlierOutput)
        QVERIFY(fixture::writeFile(out("Song.wav"), earlier));

    Options options;
    options.volumeConsistency = volumeConsistency;
    options.audioDir = QFileInfo(in(audioFile)).path();
    options.audioFile = QFileInfo(audioFile).fileName();
    MissingMediaLayer missing;
    if (noMediaLayer)
        options.mediaLayer = &missing;
    QCOMPARE(convert(mode, path, out("Song.wav"), options), code);
    QStringList expected;
    if (!occupied.isEmpty())
        expected << occupied;
    if (earlierOutput)
        expected << "Song.wav";
    expected.sort();
    QStringList left = outEntries();
    left.sort();
    // After a failure, out/ must hold exactly the blocking folder and the earlier WAV, with no
    // work file.
    QCOMPARE(left, expected);
    if (earlierOutput)
        QCOMPARE(readAll(out("Song.wav")), earlier);
}

void TestConvertorThread::songTooLongForAWavIsRefusedUnwritten_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("song"); // its file in in/
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<bool>("volumeConsistency");
    QTest::addColumn<bool>("recording"); // a WAV of the person's own beside it

    const int album = TLConvertorThread::AlbumSongMode;
    const int gm = TLConvertorThread::GeneralMidiMode;
    fixture::OggSong ogg;
    ogg.seconds = 0.5;
    // The Ogg song carries the same held note in its MIDI stream, with half a second of audio.
    ogg.midiTrack = heldNoteTrack().bytes();
    const QByteArray oggSong = fixture::oggSong(ogg);
    QTest::newRow("album song") << album << "Held~1.mid" << heldNoteSong(480) << false << false;
    // Its signal's times wrap at 32 bits to a WAV of four and a half hours of one note, which was
    // written whole and taken as the song.
    QTest::newRow("album song whose times wrap into a WAV")
        << album << "Held~1.mid" << heldNoteSong(960) << false << false;
    QTest::newRow("Ogg song holding it in its MIDI stream") << album << "Held~1.ogg" << oggSong << false << false;
    QTest::newRow("Ogg song demultiplexed first") << album << "Held~1.ogg" << oggSong << true << false;
    QTest::newRow("General MIDI piano") << gm << "Held.mid" << heldNoteSong(480) << false << false;
    // The synthesizer rendered the drum for hours, up to 4 GiB of AIFF, before it failed with its own
    // code.
    QTest::newRow("General MIDI drum") << gm << "Held.mid" << heldNoteSong(960, 9) << false << false;
    QTest::newRow("song synced with the person's recording")
        << int(TLConvertorThread::AudioSyncMode) << "Held.mid" << heldNoteSong(480) << false << true;
}

// Such a song was written for hours, gigabytes of work files, before it failed at the WAV's 4 GiB.
void TestConvertorThread::songTooLongForAWavIsRefusedUnwritten()
{
    QFETCH(int, mode);
    QFETCH(QString, song);
    QFETCH(QByteArray, contents);
    QFETCH(bool, volumeConsistency);
    QFETCH(bool, recording);
    const QString input = writeIn(song, contents);
    Options options;
    options.volumeConsistency = volumeConsistency;
    if (recording) {
        options.audioDir = m_dir->filePath("in");
        options.audioFile = QFileInfo(userWav("Track.wav")).fileName();
    }

    fixture::WriteMeter meter(16 << 20);
    // Every row must end with PianoDataError.
    QCOMPARE(convert(mode, input, out("Held.wav"), options), int(TLConvertorThread::PianoDataError));
    const qint64 written = meter.written();
    // The meter must report under 1 << 20 bytes, 1 MiB, written in all: the song is refused before
    // its WAV is written.
    QVERIFY2(written >= 0 && written < 1 << 20, qPrintable(QString::number(written)));
    // No output and no work file may remain.
    QCOMPARE(outEntries(), QStringList());
}

void TestConvertorThread::replayGainTool_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("gained");

    // A null script keeps the build's tool, an empty script empties PATH, and any other script
    // becomes a fake tool wrapping the real one.
    QTest::newRow("the build's tool") << QString() << true;
    QTest::newRow("tool missing") << "" << false;
    QTest::newRow("gained WAV written, then exit code 3") << "\"$real\" \"$@\"; exit 3" << false;
    QTest::newRow("gained WAV written, then a crash") << "\"$real\" \"$@\"; kill -SEGV $$" << false;
    QTest::newRow("gained WAV written, then a hang past the limit") << "\"$real\" \"$@\"; exec sleep 30" << false;
    QTest::newRow("garbage on standard output") << "echo 'no audio here'" << false;
    QTest::newRow("WAV cut short") << "\"$real\" \"$@\" | head -c 1000" << false;
}

// The replay-gain tool used to replace the audio with whatever it wrote, even after a crash or a
// time-out, and removed the audio before moving its output in.
void TestConvertorThread::replayGainTool()
{
    QFETCH(QString, script);
    QFETCH(bool, gained);

    // QString() and "" differ only in isNull, which is what tells the first two rows apart.
    if (script.isNull()) {
        // the build's own tool, from the search path set up at start
    } else if (script.isEmpty()) {
        const QString empty = m_dir->filePath("empty");
        QDir().mkpath(empty);
        // PATH holds only an empty folder, so the tool cannot be found by name.
        qputenv("PATH", QFile::encodeName(empty));
    } else {
        QVERIFY(!fakeTool(script).isEmpty());
    }
    const QString song = writeIn("Song.mid", pianoSong({60}));
    const QString audio = userWav("Track.wav");
    const QByteArray userBytes = readAll(audio);
    Options options = evenedRecording();
    options.waveGainTimeout = 2000;
    // Every row must still succeed. A tool that fails, crashes, hangs or writes garbage only
    // leaves the recording ungained.
    QCOMPARE(convert(TLConvertorThread::AudioSyncMode, song, out("Song.wav"), options), 0);
    QCOMPARE(outEntries(), QStringList{"Song.wav"});
    QCOMPARE(readAll(audio), userBytes);

    // The recording's place in the mix: 88200 frames from frame 12120 on.
    const QVector<qint16> left = fixture::readSignalWav(out("Song.wav")).left.mid(12120, m_userLeft.size());
    QCOMPARE(left.size(), m_userLeft.size());
    QVector<qint16> unchanged;
    for (int i = 0; i < m_userLeft.size(); ++i)
        unchanged << qint16((int(m_userLeft[i]) + int(m_userRight[i])) >> 1);
    // The gained mix must peak more than 1000 above the plain mean; every other row must leave the
    // samples exactly as that mean.
    if (gained)
        QVERIFY(peak(left) > peak(unchanged) + 1000);
    else
        QCOMPARE(left, unchanged);
}

void TestConvertorThread::replayGainInvocation_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("audioFile");
    QTest::addColumn<QString>("output");
    // What the tool reads and where its standard output goes: a work file of the output by its
    // suffix, or a file of the test's folder.
    QTest::addColumn<QString>("reads");
    QTest::addColumn<QString>("writes");

    QTest::newRow("Ogg album song: the decoded audio") << int(TLConvertorThread::AlbumSongMode) << "Song.ogg"
                                                       << ""
                                                       << "Song.wav"
                                                       << ".sourceA"
                                                       << ".sourceA.WG";
    // The recording used to be copied whole only for the tool to read the copy.
    QTest::newRow("WAV recording: the recording itself, into a work file beside the output")
        << int(TLConvertorThread::AudioSyncMode) << "Song.mid"
        << "Track.wav"
        << "Song.wav"
        << "in/Track.wav"
        << ".CA.wav";
    QTest::newRow("output without a dot: the work file after the whole name")
        << int(TLConvertorThread::AudioSyncMode) << "Song.mid"
        << "Track.wav"
        << "Song"
        << "in/Track.wav"
        << ".CA.wav";
    QTest::newRow("recording that is not a WAV: its conversion") << int(TLConvertorThread::AudioSyncMode) << "Song.mid"
                                                                 << "Track.ogg"
                                                                 << "Song.wav"
                                                                 << ".accomp.wav"
                                                                 << ".accomp.wav.WG";
    QTest::newRow("General MIDI: the other instruments") << int(TLConvertorThread::GeneralMidiMode) << "Band.mid"
                                                         << ""
                                                         << "Song.wav"
                                                         << ".other.wav"
                                                         << ".other.wav.WG";
}

// The tool is started by its bare name with the fixed arguments, once, on the file of each
// pipeline that the name of the output gives, and writes into a work file that a sweep after a
// kill takes for this process's.
void TestConvertorThread::replayGainInvocation()
{
    QFETCH(int, mode);
    QFETCH(QString, input);
    QFETCH(QString, audioFile);
    QFETCH(QString, output);
    QFETCH(QString, reads);
    QFETCH(QString, writes);

    const QString log = m_dir->filePath("arguments.log");
    // The fake tool appends one line per run: each argument followed by '|', then the file its
    // standard output points to, read through /proc. It then runs the real tool with the same
    // arguments.
    QVERIFY(!fakeTool("output=$(readlink /proc/$$/fd/1); printf '%s|' \"$@\" \"$output\" >> '" + log + "'; echo >> '" +
        log + "'; exec \"$real\" \"$@\"")
                 .isEmpty());
    if (input == "Song.ogg") {
        fixture::OggSong ogg;
        ogg.midiTrack = pianoTrack({100}, 480).bytes();
        QVERIFY(fixture::writeOggSong(in(input), ogg));
    } else if (input == "Band.mid") {
        SmfTrack band;
        band.event(0, bytes({0xC1, 48})).event(0, bytes({0x90, 0x3C, 100})).event(0, bytes({0x91, 0x40, 90}));
        band.event(480, bytes({0x80, 0x3C, 0})).event(0, bytes({0x81, 0x40, 0})).endOfTrack();
        writeIn(input, fixture::smfFile(0, 480, QList<SmfTrack>{band}));
    } else {
        writeIn(input, pianoSong({60}));
    }
    userWav("Track.wav");
    fixture::OggSong recording;
    recording.withMidi = false;
    QVERIFY(fixture::writeOggSong(in("Track.ogg"), recording));

    Options options;
    options.volumeConsistency = true;
    options.audioDir = m_dir->filePath("in");
    options.audioFile = audioFile;
    QCOMPARE(convert(mode, in(input), out(output), options), 0);
    QCOMPARE(outEntries(), QStringList{output});
    // A name starting with a dot is a suffix of the output's work files; any other name is a path
    // in the test's folder.
    const auto file = [&](const QString &name) {
        return QDir::toNativeSeparators(name.startsWith('.') ? out(workName(output, name)) : m_dir->filePath(name));
    };
    // One line proves the tool ran once, with --stdout, -y, -g and +5.53 ahead of the file it
    // reads, and its standard output sent to the expected file.
    QCOMPARE(QString::fromLocal8Bit(readAll(log)), "--stdout|-y|-g|+5.53|" + file(reads) + "|" + file(writes) + "|\n");
    // workFileOwner reads the process id back out of the work file's name, and it must be this
    // process's.
    QCOMPARE(workFileOwner(workName(output, writes).toStdString()), long(QCoreApplication::applicationPid()));
}

void TestConvertorThread::gainedRecordingIsMixedAsTheToolWroteIt_data()
{
    QTest::addColumn<bool>("signalThroughFile");
    QTest::newRow("signal streamed into the mix") << false;
    QTest::newRow("signal through its file") << true;
}

// The recording used to be copied, the copy gained and the copy mixed. The tool now reads the
// recording itself; the WAV must be the same, byte for byte, as the mix of what the tool makes of
// a copy, which a second conversion takes through a tool that changes nothing.
void TestConvertorThread::gainedRecordingIsMixedAsTheToolWroteIt()
{
    QFETCH(bool, signalThroughFile);
    const QString song = writeIn("Song.mid", pianoSong({ 60, 90 }));
    const QString recording = userWav("Track.wav");
    const QByteArray userBytes = readAll(recording);
    Options options = evenedRecording();
    options.signalThroughFile = signalThroughFile;
    // The first run gains the person's recording with the build's tool.
    QCOMPARE(convert(TLConvertorThread::AudioSyncMode, song, out("Song.wav"), options), 0);
    QCOMPARE(readAll(recording), userBytes);

    const QString copy = m_dir->filePath("copy/Track.wav");
    const QString gained = m_dir->filePath("gained/Track.wav");
    QVERIFY(QDir().mkpath(QFileInfo(copy).path()) && QDir().mkpath(QFileInfo(gained).path()));
    QVERIFY(QFile::copy(recording, copy));
    QProcess tool;
    tool.setStandardOutputFile(gained);
    tool.start(QStandardPaths::findExecutable("wavegain"), { "--stdout", "-y", "-g", "+5.53", copy });
    QVERIFY(tool.waitForFinished(60000));
    QCOMPARE(tool.exitCode(), 0);
    // Gaining must change the bytes, or the final comparison would pass without proving anything.
    QVERIFY(readAll(gained) != userBytes);
    // "$5" is the fifth argument, the file after --stdout -y -g +5.53, so this tool outputs the
    // gained copy unchanged.
    QVERIFY(!fakeTool("exec cat \"$5\"").isEmpty());
    // The second run's recording is the already gained copy, passed through untouched, so its mix
    // must equal the first run's.
    options.audioDir = QFileInfo(gained).path();
    QCOMPARE(convert(TLConvertorThread::AudioSyncMode, song, out("Reference.wav"), options), 0);
    QCOMPARE(outEntries(), (QStringList { "Reference.wav", "Song.wav" }));
    const QByteArray reference = readAll(out("Reference.wav"));
    // More than 44 + 4 × 44100 = 176444 bytes: over a second of 16-bit stereo at 44.1 kHz after
    // the header.
    QVERIFY(reference.size() > 44 + 4 * 44100);
    QVERIFY(readAll(out("Song.wav")) == reference);
}

// A copy left by an earlier run used to be mixed in place of the user's recording.
void TestConvertorThread::leftoverCopyIsReplaced()
{
    const QString song = writeIn("Song.mid", pianoSong({60}));
    userWav("Track.wav");
    Options options = evenedRecording();
    QCOMPARE(convert(TLConvertorThread::AudioSyncMode, song, out("Clean.wav"), options), 0);
    // Constant samples, so any trace of the stale copy in the mix would show.
    const QVector<qint16> stale(2 * 44100, 12345);
    QVERIFY(fixture::writeFile(
        out(workName("Song.wav", ".CA.wav")), fixture::wavFile(fixture::WavFormat(2), fixture::pcm16(stale))));
    QCOMPARE(convert(TLConvertorThread::AudioSyncMode, song, out("Song.wav"), options), 0);
    // The output must equal a conversion made with no such file present, and the stale file must
    // be gone.
    QCOMPARE(readAll(out("Song.wav")), readAll(out("Clean.wav")));
    QCOMPARE(outEntries(), (QStringList{"Clean.wav", "Song.wav"}));
}

void TestConvertorThread::recordingNamedLikeTheCopyIsKept()
{
    const QString song = writeIn("Song.mid", pianoSong({60}));
    const QByteArray recording = fixture::wavFile(fixture::WavFormat(2), fixture::pcm16(interleave(m_userLeft, m_userRight)));
    const QString copyName = workName("Song.wav", ".CA.wav");
    // The person's recording itself lies in out/ under the name this process's job gives its copy
    // for Song.wav.
    QVERIFY(fixture::writeFile(out(copyName), recording));
    Options options;
    options.volumeConsistency = true;
    options.audioDir = m_dir->filePath("out");
    options.audioFile = copyName;
    QCOMPARE(convert(TLConvertorThread::AudioSyncMode, song, out("Song.wav"), options), 0);
    // The conversion must leave that file byte for byte as it was, beside the output.
    QCOMPARE(readAll(out(copyName)), recording);
    QCOMPARE(outEntries(), (QStringList { copyName, "Song.wav" }));
}

void TestConvertorThread::killedConversionKeepsTheEarlierWav_data()
{
    // The probe's conversion, its song, and the work files the kill leaves: the last of them the
    // one it was killed in, which takes the output's name only when whole.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("song");
    QTest::addColumn<QStringList>("leftovers");

    QTest::newRow("audio sync: in the mix") << "convert"
                                            << "Song.mid" << QStringList { ".wav" };
    QTest::newRow("audio sync with volume consistency: in the replay-gain output")
        << "convert-evened"
        << "Song.mid" << QStringList { ".enhanced", ".CA.wav" };
    QTest::newRow("album MIDI song: in the converter's WAV") << "album"
                                                             << "Long.mid" << QStringList { ".SD" };
    QTest::newRow("album MIDI song with volume consistency: in the converter's WAV")
        << "album-evened"
        << "Long.mid" << QStringList { ".enhanced", ".SD" };
    QTest::newRow("album Ogg song: in the converter's WAV") << "album"
                                                            << "Long.ogg" << QStringList { ".SD" };
    QTest::newRow("album Ogg song with volume consistency: in the mix")
        << "album-evened"
        << "Short.ogg" << QStringList { ".sourceM", ".sourceA", ".enhanced", ".wav" };
    QTest::newRow("General MIDI song: in the piano's WAV") << "general-midi"
                                                           << "Long.mid" << QStringList { ".piano.mid", ".piano.wav" };
}

// A conversion killed while it wrote the mix used to leave the output cut off, with the sizes of
// its header still the placeholders, where the earlier WAV had been.
void TestConvertorThread::killedConversionKeepsTheEarlierWav()
{
    QFETCH(QString, kind);
    QFETCH(QString, song);
    QFETCH(QStringList, leftovers);

    // Each output and the file it is killed in pass 1 MiB, nine seconds or more of WAV; what is
    // written before stays below.
    const QList<int> twelveNotes { 60, 90, 60, 40, 100, 70, 60, 90, 60, 40, 100, 70 };
    writeIn("Song.mid", pianoSong({ 60 }));
    writeIn("Long.mid", pianoSong(twelveNotes));
    fixture::OggSong ogg;
    ogg.seconds = 10.0;
    ogg.midiTrack = pianoTrack({ 60 }, 480).bytes();
    QVERIFY(fixture::writeOggSong(in("Long.ogg"), ogg));
    ogg.seconds = 1.0;
    ogg.midiTrack = pianoTrack(twelveNotes, 480).bytes();
    QVERIFY(fixture::writeOggSong(in("Short.ogg"), ogg));
    const QVector<qint16> tone = sine(10 * 44100, 6000.0, 440.0);
    // Ten seconds of one 440 Hz tone in both channels.
    const QString recording =
        writeIn("Track.wav", fixture::wavFile(fixture::WavFormat(2), fixture::pcm16(interleave(tone, tone))));
    // An earlier output of constant samples that the kill must leave untouched.
    const QByteArray earlier = fixture::wavFile(fixture::WavFormat(2), fixture::pcm16(QVector<qint16>(8 * 44100, 777)));
    QVERIFY(fixture::writeFile(out("Song.wav"), earlier));

    // The probe's arguments: the kind, the song, the recording for the two audio-sync kinds, and
    // then the output.
    QStringList arguments { kind, in(song) };
    if (kind.startsWith("convert"))
        arguments << recording;
    arguments << out("Song.wav");
    QString error;
    // A returned id of 0 or less fails with the message killMidWrite put in error. A positive id
    // names the work files the probe left.
    const qint64 killed = fixture::killMidWrite(WORK_PROBE, 1 << 20, arguments, error);
    QVERIFY2(killed > 0, qPrintable(error));
    QCOMPARE(readAll(out("Song.wav")), earlier);
    // What it wrote lies beside the output in work files named with its id, which the next start's
    // sweep takes for a gone process's.
    const QString work = ".Song.wav.tunelark-" + QString::number(killed);
    QStringList expected { "Song.wav" };
    for (const QString &suffix : leftovers)
        expected << work + suffix;
    expected.sort();
    QStringList left = outEntries();
    left.sort();
    QCOMPARE(left, expected);
    // The file it was killed in stopped at exactly 1 MiB.
    QCOMPARE(QFileInfo(out(work + leftovers.last())).size(), 1 << 20);
    // The sweep must remove exactly the leftovers, one per suffix, and keep the output.
    QCOMPARE(removeStaleWorkFiles(QFile::encodeName(m_dir->filePath("out")).toStdString()), int(leftovers.size()));
    QCOMPARE(outEntries(), QStringList { "Song.wav" });

    // The kind's prefix picks the mode, and an ending of "-evened" turns on volume consistency.
    const int mode = kind.startsWith("convert") ? TLConvertorThread::AudioSyncMode
        : kind.startsWith("album")              ? TLConvertorThread::AlbumSongMode
                                                : TLConvertorThread::GeneralMidiMode;
    Options options;
    options.volumeConsistency = kind.endsWith("-evened");
    options.audioDir = m_dir->filePath("in");
    options.audioFile = "Track.wav";
    QCOMPARE(convert(mode, in(song), out("Song.wav"), options), 0);
    QCOMPARE(outEntries(), QStringList { "Song.wav" });
    // A fresh conversion must succeed and write past 1 MiB, further than the probe got.
    QVERIFY(QFileInfo(out("Song.wav")).size() > 1 << 20);
}

void TestConvertorThread::signalStreamedOrThroughFileGivesTheSameWav_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("audioFile");
    QTest::addColumn<bool>("volumeConsistency");
    const int album = TLConvertorThread::AlbumSongMode;
    const int sync = TLConvertorThread::AudioSyncMode;
    const int gm = TLConvertorThread::GeneralMidiMode;
    QTest::newRow("Ogg album song") << album << "Song.ogg"
                                    << "" << true;
    QTest::newRow("Ogg album song whose MIDI outlasts its audio") << album << "Long.ogg"
                                                                  << "" << true;
    QTest::newRow("audio sync, recording longer than the song") << sync << "Short.mid"
                                                                << "Track.wav" << false;
    QTest::newRow("audio sync, song longer than the recording") << sync << "Long.mid"
                                                                << "Track.wav" << true;
    QTest::newRow("audio sync through the media layer") << sync << "Short.mid"
                                                        << "Recording.ogg" << true;
    QTest::newRow("audio sync of an Ogg song") << sync << "Song.ogg"
                                               << "Track.wav" << false;
    QTest::newRow("General MIDI with other instruments") << gm << "Band.mid"
                                                         << "" << false;
    QTest::newRow("General MIDI with other instruments, volume consistency") << gm << "Band.mid"
                                                                             << "" << true;
}

// The signal used to be written into a WAV of its own and read back for its second channel alone;
// rendered straight into the mix it must give the same WAV, byte for byte.
void TestConvertorThread::signalStreamedOrThroughFileGivesTheSameWav()
{
    QFETCH(int, mode);
    QFETCH(QString, input);
    QFETCH(QString, audioFile);
    QFETCH(bool, volumeConsistency);

    fixture::OggSong ogg;
    // Song.ogg is three seconds of a 500 Hz tone with three notes. Long.ogg is half a second with
    // five notes, so its MIDI outlasts its audio.
    ogg.seconds = 3.0;
    ogg.frequency = 500.0;
    ogg.midiTrack = pianoTrack({ 100, 60, 80 }, 480).bytes();
    QVERIFY(fixture::writeOggSong(in("Song.ogg"), ogg));
    ogg.seconds = 0.5;
    ogg.midiTrack = pianoTrack({ 100, 60, 80, 90, 30 }, 480).bytes();
    QVERIFY(fixture::writeOggSong(in("Long.ogg"), ogg));
    writeIn("Short.mid", pianoSong({ 70 }));
    writeIn("Long.mid", pianoSong({ 60, 90, 60, 40, 100 }));
    SmfTrack band;
    band.event(0, bytes({ 0xC1, 48 })).event(0, bytes({ 0x90, 0x3C, 100 })).event(0, bytes({ 0x91, 0x40, 90 }));
    band.event(480, bytes({ 0x80, 0x3C, 0 })).event(0, bytes({ 0x81, 0x40, 0 })).endOfTrack();
    writeIn("Band.mid", fixture::smfFile(0, 480, QList<SmfTrack> { band }));
    userWav("Track.wav");
    fixture::OggSong recording;
    recording.withMidi = false;
    recording.seconds = 2.0;
    QVERIFY(fixture::writeOggSong(in("Recording.ogg"), recording));

    Options options;
    options.volumeConsistency = volumeConsistency;
    options.audioDir = m_dir->filePath("in");
    options.audioFile = audioFile;
    // The same options apart from signalThroughFile, first through the file and then streamed.
    options.signalThroughFile = true;
    QCOMPARE(convert(mode, in(input), out("File.wav"), options), 0);
    options.signalThroughFile = false;
    QCOMPARE(convert(mode, in(input), out("Streamed.wav"), options), 0);
    QCOMPARE(outEntries(), (QStringList { "File.wav", "Streamed.wav" }));
    const QByteArray throughFile = readAll(out("File.wav"));
    // More than 44 + 4 × 44100 / 2 = 88244 bytes: over half a second of 16-bit stereo after the
    // header.
    QVERIFY(throughFile.size() > 44 + 4 * 44100 / 2);
    QVERIFY(readAll(out("Streamed.wav")) == throughFile);
}

QTEST_GUILESS_MAIN(TestConvertorThread)
#include "tst_tlconvertorthread.moc"
