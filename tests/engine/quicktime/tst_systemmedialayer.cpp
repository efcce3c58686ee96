/*
 * Tests that the media wrapper turns audio files of many containers, codecs, rates and channel
 * counts, and a MIDI song, into 16-bit stereo WAV at 44100 Hz, and that it fails with set result
 * codes. Each conversion case writes a source into a temporary folder, converts it, then reads the
 * output back through summarize, which walks the RIFF chunks for the format fields and a
 * per-channel RMS; verifyStereoWav checks these against fixed values, a length window and a
 * loudness floor. filesIn then checks that nothing but the expected files is left in the folder.
 * The last test drives the lower-level layer directly, in the order start, fileSpecFromPath,
 * openMediaFile, then terminate, to check that it refuses anything that is not a regular file.
 */
#include "engine/quicktime/systemmedialayer.h"

#include <QTest>
#include <QtEndian>

#include <cmath>

#include "engine/quicktime/midifilemovie.h"
#include "engine/quicktime/quicktimewrapper.h"
#include "tests/support/leftoverfile.h"
#include "tests/support/smfbuilder.h"
#include "tests/support/tonefile.h"
#include "tests/support/watchdog.h"
#include "tests/support/wavfixture.h"

namespace {

// The rate every converted WAV must have; some tests also write their source tones at this rate.
const int OutputRate = 44100;

// What a converted file holds, read from its RIFF chunks.
struct WavSummary
{
    // Set only once a 16-bit stereo data chunk has been measured after a "fmt " chunk, so any
    // other output layout fails verifyStereoWav.
    bool valid = false;
    int format = 0;
    int channels = 0;
    int sampleRate = 0;
    int bits = 0;
    // Stereo 16-bit frames in the data chunk, at four bytes each.
    qint64 frames = 0;
    double rms[2] = {0, 0};
};

// Walks the chunks after the 12-byte RIFF/WAVE header, each an 8-byte id-and-length header plus a
// body padded to even length. An unreadable file or a missing header gives an all-default summary.
// A chunk running past the file's end stops the walk, returning whatever was gathered so far.
WavSummary summarize(const QString &path)
{
    WavSummary summary;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return summary;
    const QByteArray data = file.readAll();
    if (data.size() < 12 || !data.startsWith("RIFF") || data.mid(8, 4) != "WAVE")
        return summary;
    qint64 pos = 12;
    bool haveFormat = false;
    while (pos + 8 <= data.size()) {
        const QByteArray id = data.mid(pos, 4);
        const qint64 length = qFromLittleEndian<quint32>(data.constData() + pos + 4);
        const char *body = data.constData() + pos + 8;
        if (pos + 8 + length > data.size())
            return summary;
        if (id == "fmt " && length >= 16) {
            summary.format = qFromLittleEndian<quint16>(body);
            summary.channels = qFromLittleEndian<quint16>(body + 2);
            summary.sampleRate = int(qFromLittleEndian<quint32>(body + 4));
            // In the "fmt " body, format, channels, rate, byte rate and block align take the first
            // 14 bytes, so the bits per sample come next.
            summary.bits = qFromLittleEndian<quint16>(body + 14);
            haveFormat = true;
        } else if (id == "data" && haveFormat && summary.channels == 2 && summary.bits == 16) {
            // For example, a 176400-byte data chunk holds 44100 frames, which is one second at
            // OutputRate.
            summary.frames = length / 4;
            double sums[2] = {0, 0};
            for (qint64 i = 0; i < summary.frames * 2; ++i) {
                const double v = qFromLittleEndian<qint16>(body + 2 * i);
                // Samples are interleaved, so even indices are the left channel and odd indices
                // the right.
                sums[i % 2] += v * v;
            }
            for (int c = 0; c < 2; ++c)
                summary.rms[c] = summary.frames ? std::sqrt(sums[c] / summary.frames) : 0;
            summary.valid = true;
        }
        // An odd length is followed by one pad byte, so a 7-byte chunk advances pos by 8 + 7 + 1 =
        // 16.
        pos += 8 + length + (length & 1);
    }
    return summary;
}

void verifyStereoWav(const QString &path, double minSeconds, double maxSeconds)
{
    const WavSummary wav = summarize(path);
    QVERIFY(wav.valid);
    QCOMPARE(wav.format, 1);
    QCOMPARE(wav.channels, 2);
    QCOMPARE(wav.sampleRate, OutputRate);
    QCOMPARE(wav.bits, 16);
    // The window is in frames, so 0.95 to 1.05 seconds accepts 41895 to 46305 frames.
    QVERIFY2(wav.frames >= qint64(minSeconds * OutputRate) && wav.frames <= qint64(maxSeconds * OutputRate),
             qPrintable(QString::number(wav.frames) + " frames"));
    // Far above any dither or rounding noise: the sound itself came through, in both channels.
    QVERIFY2(wav.rms[0] > 300 && wav.rms[1] > 300,
             qPrintable(QString("rms %1 / %2").arg(wav.rms[0]).arg(wav.rms[1])));
}

// A General MIDI song of one string note lasting a second (480 ticks a beat at 120 beats a minute).
QByteArray oneSecondOfStrings()
{
    // 960 ticks at 480 a beat is two beats, which at 120 beats a minute is one second. The program
    // change picks instrument 48 on channel 0 before the note starts.
    fixture::SmfTrack track;
    track.event(0, fixture::bytes({0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}))
        .event(0, fixture::bytes({0xC0, 48}))
        .event(0, fixture::bytes({0x90, 60, 100}))
        .event(960, fixture::bytes({0x80, 60, 0}))
        .endOfTrack();
    // Format 0 with the single track, at 480 ticks a beat.
    return fixture::smfFile(0, 480, QList<fixture::SmfTrack>{track});
}

QStringList filesIn(const QString &dir)
{
    // Folders count too, and the list is sorted by name, so callers can compare it whole and catch
    // any temporary or half-written output left behind.
    return QDir(dir).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

class TestSystemMediaLayer : public QObject
{
    Q_OBJECT
private slots:
    void answersAsVersion7();
    void convertsAudio_data();
    void convertsAudio();
    void followsChannelChange();
    void mixesChannelsWithoutLayout();
    void rendersMidi();
    void failures_data();
    void failures();
    void onlyARegularFileIsOpened_data();
    void onlyARegularFileIsOpened();
};

void TestSystemMediaLayer::answersAsVersion7()
{
    QuickTimeWrapper wrapper;
    QVERIFY(wrapper.isAvailable());
    QVERIFY(wrapper.isVersion7OrLater());
}

// Every row must still come out as 44100 Hz stereo 16-bit, whatever its rate, channel count or
// sample encoding; codecArgs pass straight to the tone writer.
void TestSystemMediaLayer::convertsAudio_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("sampleRate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<QStringList>("codecArgs");
    QTest::addColumn<QString>("destination");

    QTest::newRow("MP3, mono, 22050 Hz") << "tone.mp3" << 22050 << 1 << QStringList() << "out.wav";
    QTest::newRow("M4A AAC, 48000 Hz") << "tone.m4a" << 48000 << 2 << QStringList({"-c:a", "aac"}) << "out.wav";
    QTest::newRow("Ogg Vorbis, 32000 Hz") << "tone.ogg" << 32000 << 2 << QStringList({"-c:a", "libvorbis"})
                                          << "out.wav";
    // A name outside Latin-1 checks that paths reach the decoder intact.
    QTest::newRow("FLAC, 96000 Hz, name with non-Latin-1 letters") << QString::fromUtf8("\u00e9t\u00e9 \u266b.flac") << 96000 << 2 << QStringList() << "out.wav";
    QTest::newRow("WAV, 8-bit mono, 11025 Hz") << "tone.wav" << 11025 << 1 << QStringList({"-c:a", "pcm_u8"})
                                               << "out.wav";
    QTest::newRow("AIFF, 24-bit, 44100 Hz") << "tone.aiff" << 44100 << 2 << QStringList({"-c:a", "pcm_s24be"})
                                            << "out.wav";
    QTest::newRow("WAV, 32-bit integer, 48000 Hz") << "tone.wav" << 48000 << 2 << QStringList({"-c:a", "pcm_s32le"})
                                                   << "out.wav";
    QTest::newRow("WAV, 32-bit float, mono, 22050 Hz") << "tone.wav" << 22050 << 1
                                                       << QStringList({"-c:a", "pcm_f32le"}) << "out.wav";
    QTest::newRow("WAV, 64-bit float, 44100 Hz") << "tone.wav" << 44100 << 2 << QStringList({"-c:a", "pcm_f64le"})
                                                 << "out.wav";
    QTest::newRow("FLAC, 5.1 channels, 48000 Hz") << "tone.flac" << 48000 << 6 << QStringList() << "out.wav";
    QTest::newRow("M4A AAC, 5.1 channels") << "tone.m4a" << 44100 << 6 << QStringList({"-c:a", "aac"})
                                           << "out.wav";
    // The destination's extension does not choose the format; the output must still be WAV.
    QTest::newRow("M4A into a destination named .mp3") << "tone.m4a" << 44100 << 2 << QStringList({"-c:a", "aac"})
                                                       << "out.mp3";
}

void TestSystemMediaLayer::convertsAudio()
{
    QFETCH(QString, source);
    QFETCH(int, sampleRate);
    QFETCH(int, channels);
    QFETCH(QStringList, codecArgs);
    QFETCH(QString, destination);

    QTemporaryDir dir;
    // Writes a one-second tone, matching the 0.95 to 1.05 second window checked below.
    QVERIFY(fixture::writeToneFile(dir.filePath(source), 1.0, sampleRate, channels, codecArgs));
    QuickTimeWrapper wrapper;
    QCOMPARE(wrapper.convertToWav(dir.filePath(source), dir.filePath(destination)), 0);
    verifyStereoWav(dir.filePath(destination), 0.95, 1.05);
    // Exactly the source and the converted file, with no temporary files left beside them.
    QCOMPARE(filesIn(dir.path()), QStringList({destination, source}));
}

void TestSystemMediaLayer::followsChannelChange()
{
    QTemporaryDir dir;
    QVERIFY(fixture::writeToneFile(dir.filePath("stereo.mp3"), 1.0, OutputRate, 2));
    QVERIFY(fixture::writeToneFile(dir.filePath("mono.mp3"), 1.0, OutputRate, 1));
    QFile stereo(dir.filePath("stereo.mp3")), mono(dir.filePath("mono.mp3"));
    QVERIFY(stereo.open(QIODevice::ReadOnly) && mono.open(QIODevice::ReadOnly));
    // Joining the raw bytes gives a single MP3 stream whose channel count drops from two to one
    // halfway through.
    QVERIFY(fixture::writeFile(dir.filePath("joined.mp3"), stereo.readAll() + mono.readAll()));

    // Stereo frames followed by mono ones used to crash the resampler set up for the first.
    QuickTimeWrapper wrapper;
    QCOMPARE(wrapper.convertToWav(dir.filePath("joined.mp3"), dir.filePath("out.wav")), 0);
    // Two one-second tones, so about two seconds of output.
    verifyStereoWav(dir.filePath("out.wav"), 1.9, 2.1);
}

void TestSystemMediaLayer::mixesChannelsWithoutLayout()
{
    // Nine channels in a plain "fmt " chunk carry no channel mask, and no standard layout has nine.
    const int channels = 9;
    const double pi = std::acos(-1.0);
    QVector<qint16> samples;
    for (int frame = 0; frame < OutputRate; ++frame) {
        // A 440 Hz sine of amplitude 4096, whose RMS is about 2896, with the same value in all
        // nine channels of each frame.
        const qint16 value = qint16(std::lrint(4096 * std::sin(2 * pi * 440 * frame / OutputRate)));
        samples << QVector<qint16>(channels, value);
    }
    QTemporaryDir dir;
    QVERIFY(fixture::writeFile(dir.filePath("nine.wav"),
                               fixture::wavFile(fixture::WavFormat(channels), fixture::pcm16(samples))));

    // The resampler found no downmix for channels it could not name, and the export failed with 10.
    QuickTimeWrapper wrapper;
    QCOMPARE(wrapper.convertToWav(dir.filePath("nine.wav"), dir.filePath("out.wav")), 0);
    verifyStereoWav(dir.filePath("out.wav"), 0.95, 1.05);
}

void TestSystemMediaLayer::rendersMidi()
{
    QTemporaryDir dir;
    QVERIFY(fixture::writeFile(dir.filePath("song.mid"), oneSecondOfStrings()));
    QuickTimeWrapper wrapper;
    QCOMPARE(wrapper.convertMidiToWav(dir.filePath("song.mid"), dir.filePath("song.wav")), 0);
    // The note's release may ring on after the song's last event, for two seconds at most.
    verifyStereoWav(dir.filePath("song.wav"), 1.0, 3.1);
    QCOMPARE(filesIn(dir.path()), QStringList({"song.mid", "song.wav"}));
}

void TestSystemMediaLayer::failures_data()
{
    QTest::addColumn<bool>("midi");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("destination");
    QTest::addColumn<QString>("soundFont");
    QTest::addColumn<int>("result");

    const QByteArray text = "not a media file, only words\n";
    QByteArray truncated = oneSecondOfStrings();
    // Dropping the last six bytes cuts off the end of the track.
    truncated.chop(6);
    fixture::SmfTrack track;
    // The second event uses status byte 0xF4, half a second after the note starts.
    track.event(0, fixture::bytes({0x90, 60, 100})).event(480, fixture::bytes({0xF4, 1, 2})).endOfTrack();
    const QByteArray unreadableEvent = fixture::smfFile(0, 480, QList<fixture::SmfTrack>{track});

    QTest::newRow("text named .mp3 is not audio") << false << "song.mp3" << text << "out.wav" << "" << 7;
    QTest::newRow("text named .mid is not MIDI") << true << "song.mid" << text << "out.wav" << "" << 7;
    QTest::newRow("truncated MIDI file") << true << "song.mid" << truncated << "out.wav" << "" << 7;
    // An event the synthesizer cannot read used to give a silent WAV of one block and the result 0.
    QTest::newRow("MIDI event that cannot be read") << true << "song.mid" << unreadableEvent << "out.wav" << ""
                                                    << 7;
    QTest::newRow("soundfont missing") << true << "song.mid" << oneSecondOfStrings() << "out.wav"
                                       << "no-such.sf2" << 7;
    // The folder "gone" is never created, so the output cannot be written.
    QTest::newRow("destination folder missing") << false << "song.mp3" << text << "gone/out.wav" << "" << 4;
}

void TestSystemMediaLayer::failures()
{
    QFETCH(bool, midi);
    QFETCH(QString, source);
    QFETCH(QByteArray, content);
    QFETCH(QString, destination);
    QFETCH(QString, soundFont);
    QFETCH(int, result);

    QTemporaryDir dir;
    QVERIFY(fixture::writeFile(dir.filePath(source), content));
    // The soundfont the test run pins comes back for the rows after this one.
    const QByteArray pinned = qgetenv(MidiFileMovie::SoundFontVariable);
    // Only the row that names a soundfont overrides it, and that file is never written, so it is
    // missing.
    if (!soundFont.isEmpty())
        qputenv(MidiFileMovie::SoundFontVariable, dir.filePath(soundFont).toUtf8());
    // The guard also runs when a failing QCOMPARE returns early, so later rows never inherit the
    // missing soundfont.
    const auto restore = qScopeGuard([pinned] { qputenv(MidiFileMovie::SoundFontVariable, pinned); });

    QuickTimeWrapper wrapper;
    const QString src = dir.filePath(source);
    const QString dst = dir.filePath(destination);
    QCOMPARE(midi ? wrapper.convertMidiToWav(src, dst) : wrapper.convertToWav(src, dst), result);
    // A failed conversion must leave no partial destination behind, only the source.
    QCOMPARE(filesIn(dir.path()), QStringList({source}));
}

void TestSystemMediaLayer::onlyARegularFileIsOpened_data()
{
    QTest::addColumn<QString>("leftover");
    QTest::addColumn<bool>("afterOpening"); // put in the file's place once the layer opened it
    // The layer waited for ever for a writer of a pipe the person picked as a recording.
    QTest::newRow("a pipe") << "pipe" << false;
    QTest::newRow("a link to a pipe") << "link to a pipe" << false;
    // Here the open succeeds on a regular file, and the pipe only replaces it afterwards, so the
    // check moves to reading the movie.
    QTest::newRow("a pipe in the place of a file opened before") << "pipe" << true;
}

void TestSystemMediaLayer::onlyARegularFileIsOpened()
{
    QFETCH(QString, leftover);
    QFETCH(bool, afterOpening);
    QTemporaryDir dir;
    const QString path = dir.filePath("song.mp3");
    // Rows that swap the file in later start from a regular file so that the open can succeed; the
    // others put the leftover in place from the start.
    if (afterOpening)
        QVERIFY(fixture::writeFile(path, "any bytes"));
    else
        QVERIFY(fixture::writeLeftover(path, leftover));

    SystemMediaLayer layer;
    QCOMPARE(layer.start(), qint16(0));
    MediaFileSpec fileSpec;
    QCOMPARE(layer.fileSpecFromPath(path.toUtf8(), &fileSpec), qint16(0));
    // Kept alive until the test returns, so it covers every layer call below.
    const fixture::Watchdog watchdog("the media layer on what is no regular file", 60);
    qint16 fileRef = 0;
    if (afterOpening) {
        QCOMPARE(layer.openMediaFile(fileSpec, &fileRef), qint16(0));
        QVERIFY(QFile::remove(path));
        QVERIFY(fixture::writeLeftover(path, leftover));
        MediaMovie *movie = nullptr;
        // The path now names a pipe, so building a movie from the open reference must fail and
        // leave the out-pointer null.
        QVERIFY(layer.movieFromFile(fileRef, &movie) != 0);
        QVERIFY(!movie);
        // The reference is still closed after the failed read, before terminate ends what start
        // began.
        layer.closeMediaFile(fileRef);
    } else {
        QVERIFY(layer.openMediaFile(fileSpec, &fileRef) != 0);
    }
    layer.terminate();
}

// The test harness runs without creating an application object.
QTEST_APPLESS_MAIN(TestSystemMediaLayer)
#include "tst_systemmedialayer.moc"
