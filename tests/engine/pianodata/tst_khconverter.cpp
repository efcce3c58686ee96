/*
 * Tests the converter that turns a Standard MIDI file or an Ogg song into a stereo WAV. In that
 * WAV the right channel carries the MIDI messages as a pulse signal, and the left channel carries
 * audio or noise. Every case goes through convertSong, which works in a fixed order: open the
 * input, the WAV and, when asked, the MIDI output; seed rand with 1; convert; close everything;
 * read the results back. The fixtures decode the right channel into "hexbytes@frame" strings,
 * where the frame is the one holding the message's last sample. The noise is then compared against
 * fixture::noiseSeries. The _data functions supply rows that their matching slots check.
 */
#include "engine/pianodata/khconverter.h"

#include <QTemporaryFile>
#include <QTest>

#include <csignal>
#include <cstdlib>
#include <random>
#include <sys/resource.h>
#include <unistd.h>

#include "tests/support/khsignal.h"
#include "tests/support/oggsongwriter.h"
#include "tests/support/smfbuilder.h"
#include "tests/support/tonefile.h"
#include "tests/support/wavfixture.h"

using fixture::bytes;
using fixture::SmfTrack;
using fixture::tempoEvent;

namespace {

// Note-on for key 3C at velocity 64; khMessages renders it as 903c64, which is the form the
// expected lists use.
const QByteArray NoteOn = bytes({0x90, 0x3C, 0x64});

// Everything one run yields. result is convert()'s code: the rows below expect 0 on success, -1
// with no input, -2 when the WAV can't be opened or written, and -3 for unusable input.
struct Conversion
{
    // Set from convert(); the default 0 is never read before it is overwritten.
    int result = 0;
    // closeWav()'s answer: true only when the WAV was written whole and its sizes were filled in.
    bool wavComplete = false;
    // Read back only for Wav::Normal; otherwise it stays default-built.
    fixture::SignalWav wav;
    // Stays empty unless demultiplexing opened a MIDI output and the file could be read.
    QByteArray midi;
};

// NotOpened skips openWav altogether; FullDisk points the WAV at /dev/full, where every write
// fails for lack of space.
enum class Wav { Normal, NotOpened, FullDisk };

// Runs the converter as the conversion pipelines do: open, srand(1), convert, close.
Conversion convertSong(const QByteArray &song, bool demultiplex = false, Wav wav = Wav::Normal, bool openInput = true)
{
    // The directory and everything in it is removed when this function returns, so the WAV and
    // MIDI files must be read back before that.
    QTemporaryDir dir;
    const QString input = dir.filePath("song");
    const QString output = wav == Wav::FullDisk ? QStringLiteral("/dev/full") : dir.filePath("song.wav");
    const QString midi = dir.filePath("song.mid");
    fixture::writeFile(input, song);

    Conversion conversion;
    CKHConverter converter;
    // Leaving the input closed is how the -1 result is reached.
    if (openInput)
        converter.openInput(input.toStdString());
    if (wav != Wav::NotOpened)
        converter.openWav(output.toStdString());
    if (demultiplex)
        converter.openMidi(midi.toStdString());
    // Seeded right before convert, so the noise the converter writes is the same on every run and
    // matches fixture::noiseSeries.
    srand(1);
    conversion.result = converter.convert();
    // Closed before the other files, and the answer is kept, because closing is where the WAV's
    // completeness is decided.
    conversion.wavComplete = converter.closeWav();
    converter.closeMidi();
    converter.closeInput();
    // With FullDisk or NotOpened there is no WAV to read back.
    if (wav == Wav::Normal)
        conversion.wav = fixture::readSignalWav(output);
    QFile midiFile(midi);
    // Without demultiplexing no MIDI file was made, so the open fails and midi stays empty.
    if (midiFile.open(QIODevice::ReadOnly))
        conversion.midi = midiFile.readAll();
    return conversion;
}

// Where the Ogg page starting at offset ends: 27 header bytes, the segment table, the body.
int oggPageEnd(const QByteArray &ogg, int offset)
{
    // Byte 26 of an Ogg page header is its segment count, and each of the following table bytes
    // gives one segment's length. For example, two segments of 255 and 10 put the end at offset +
    // 27 + 2 + 265.
    const int segments = quint8(ogg[offset + 26]);
    int body = 0;
    for (int i = 0; i < segments; ++i)
        body += quint8(ogg[offset + 27 + i]);
    return offset + 27 + segments + body;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Reads size bytes as a big-endian number; for example, bytes 01 E0 with size 2 give 480. Used for
// the division and the track length of a Standard MIDI file.
quint32 big(const QByteArray &data, int at, int size)
{
    quint32 value = 0;
    for (int i = 0; i < size; ++i)
        value = value << 8 | quint8(data[at + i]);
    return value;
}

// The lines a conversion prints on standard output.
QStringList printedLines(const QByteArray &song)
{
    QTemporaryFile capture;
    if (!capture.open())
        return {};
    // Flushing before the redirect keeps earlier buffered output out of the capture; dup keeps the
    // real standard output so it can be put back.
    fflush(stdout);
    const int savedOut = dup(STDOUT_FILENO);
    dup2(capture.handle(), STDOUT_FILENO);
    convertSong(song);
    // A second flush pushes whatever the converter left in stdio's buffer into the capture before
    // standard output is restored.
    fflush(stdout);
    dup2(savedOut, STDOUT_FILENO);
    close(savedOut);
    capture.seek(0);
    // Blank lines are dropped, so the expected lists contain only text lines.
    return QString::fromLatin1(capture.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// True when every sample in [from, to) lies within -1..1, the amplitude the tests accept as noise.
bool isNoise(const QVector<qint16> &samples, int from, int to)
{
    for (int i = from; i < to; ++i) {
        if (samples[i] < -1 || samples[i] > 1)
            return false;
    }
    return true;
}

// One second of a tone and a note from half a second to three quarters, both streams unless told
// otherwise.
fixture::OggSong toneWithNote(quint16 ticks)
{
    fixture::OggSong song;
    song.ticks = ticks;
    // The note-on comes one quarter note in, at the song's own ticks per quarter, and the note-off
    // half a quarter later. At the default 500000 µs per quarter, that is 0.5 s and 0.75 s.
    song.midiTrack = SmfTrack().event(ticks, NoteOn).event(ticks / 2, bytes({0x80, 0x3C, 0x40})).endOfTrack().bytes();
    song.midiPacketBytes = 5;
    return song;
}

} // namespace

// Runs without a QApplication (QTEST_APPLESS_MAIN); every slot builds its own converter.
class TestKHConverter : public QObject
{
    Q_OBJECT
private slots:
    void smfSignal_data();
    void smfSignal();
    void prerollEndMarkerAndNoise();
    void idlePulsesBeforeANote();
    void results_data();
    void results();
    void wavCutShortClaimsNothing();
    void songPastWavSizesClaimsNothing_data();
    void songPastWavSizesClaimsNothing();
    void diagnostics_data();
    void diagnostics();
    void oggConversion_data();
    void oggConversion();
    void oggDemultiplexing_data();
    void oggDemultiplexing();
    void oggWithOneStream();
    void pcmSample_data();
    void pcmSample();
    void brokenInputEndsCleanly_data();
    void brokenInputEndsCleanly();
};

// The expected frames follow from a preroll of 300 pulses of 11 samples, that is 3300 samples,
// after which each event is due at 3300 plus its time in samples at 44100 per second. A message
// that can't be finished by then ends later, and the messages after it absorb the difference.
void TestKHConverter::smfSignal_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("messages");

    // No events: the 289-sample end marker follows the preroll directly, so 3300 + 289 = 3589.
    QTest::newRow("only an End of Track: the end marker after the preroll")
            << fixture::smfFile(0, 480, {SmfTrack().endOfTrack()}) << QStringList {"ff2f00@3589"};
    // 128 ticks at 480 per quarter and 500000 µs give 5880 samples, so the note ends exactly on
    // time at 3300 + 5880. The marker ends 289 samples later.
    QTest::newRow("note 128 ticks in ends at frame 9180")
            << fixture::smfFile(0, 480, {SmfTrack().event(128, NoteOn).endOfTrack()})
            << QStringList {"903c64@9180", "ff2f00@9469"};
    // The note takes 225 samples, so it can't end at 3300; it ends at 3525, and the marker ends at
    // 3814.
    QTest::newRow("note at time 0 sent right after the preroll, its 225 samples carried as debt")
            << fixture::smfFile(0, 480, {SmfTrack().event(0, NoteOn).endOfTrack()})
            << QStringList {"903c64@3525", "ff2f00@3814"};
    // The first 480 ticks take 22050 samples; after the tempo halves, the next 480 take 11025.
    // 3300 + 33075 = 36375.
    QTest::newRow("tempo change halfway: note at 33075 samples")
            << fixture::smfFile(0, 480, {SmfTrack().event(480, tempoEvent(250000)).event(480, NoteOn).endOfTrack()})
            << QStringList {"903c64@36375", "ff2f00@36664"};
    // 960 ticks is one second, 44100 samples, so the note-off ends at 3300 + 44100 = 47400.
    // Channel 2 and the program change add nothing to the signal.
    QTest::newRow("note-off sent as velocity 0; channel 2 and program change not sent")
            << fixture::smfFile(0, 480, {SmfTrack().event(0, NoteOn).event(960, bytes({0x80, 0x3C, 0x40}))
                                                 .event(0, bytes({0x91, 0x3E, 0x64})).event(0, bytes({0xC0, 0x05})).endOfTrack()})
            << QStringList {"903c64@3525", "903c00@47400", "ff2f00@47689"};
    // 50 ticks per quarter at 500000: 441 samples per tick.
    QTest::newRow("status omitted within a second of the last full status, sent again a second on")
            << fixture::smfFile(0, 50, {SmfTrack().event(2, NoteOn).event(66, bytes({0x90, 0x3E, 0x64}))
                                                .event(33, bytes({0x90, 0x40, 0x64})).event(1, bytes({0x90, 0x41, 0x64})).endOfTrack()})
            << QStringList {"903c64@4182", "3e64@33288", "4064@47841", "904164@48282", "ff2f00@48571"};
    // At 441 samples per tick, ticks 2, 10 and 20 fall at 4182, 7710 and 12120. The second note
    // keeps its 90 because b0 came between. In the row above, 3e64 at 33288 and 4064 at 47841 lie
    // within 44100 frames of the full status at 4182, while 904164 at 48282 is exactly 44100 after
    // it.
    QTest::newRow("control change between two notes forces the status byte")
            << fixture::smfFile(0, 50, {SmfTrack().event(2, NoteOn).event(8, bytes({0xB0, 0x40, 0x7F}))
                                                .event(10, bytes({0x90, 0x3E, 0x64})).endOfTrack()})
            << QStringList {"903c64@4182", "b0407f@7710", "903e64@12120", "ff2f00@12409"};
    // 4410 ticks per quarter at 1000000: 10 samples per tick.
    QTest::newRow("events 10 samples apart go back to back, later gaps pay the deficit")
            << fixture::smfFile(0, 4410, {SmfTrack().event(0, tempoEvent(1000000)).event(100, NoteOn)
                                                  .event(1, bytes({0x90, 0x3E, 0x64})).event(1, bytes({0x90, 0x40, 0x64}))
                                                  .event(98, bytes({0x90, 0x42, 0x64})).endOfTrack()})
            << QStringList {"903c64@4300", "3e64@4438", "4064@4600", "4264@5300", "ff2f00@5589"};
    // The marker is charged 294 samples but takes 289, so it ends 5 samples early and so does
    // everything after it.
    QTest::newRow("two tracks, two end markers")
            << fixture::smfFile(1, 480, {SmfTrack().event(0, NoteOn).endOfTrack(480),
                                         SmfTrack().event(960, bytes({0x90, 0x3E, 0x64})).endOfTrack()})
            << QStringList {"903c64@3525", "ff2f00@25346", "903e64@47395", "ff2f00@47684"};
}

// Checks the result, the completeness, the decoded messages, and that the WAV stops at the frame
// where the last message ends.
void TestKHConverter::smfSignal()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, messages);

    const Conversion conversion = convertSong(file);
    QCOMPARE(conversion.result, 0);
    QVERIFY(conversion.wavComplete);
    QCOMPARE(fixture::khMessages(conversion.wav.right), messages);
    // The WAV ends with the last sample of the last end marker.
    QCOMPARE(QString::number(conversion.wav.right.size()), messages.last().section('@', 1));
}

// The smallest song: its 3589 frames set both size fields. The RIFF size is 36 bytes of header
// past it plus the data.
void TestKHConverter::prerollEndMarkerAndNoise()
{
    const Conversion conversion = convertSong(fixture::smfFile(0, 480, {SmfTrack().endOfTrack()}));
    const QByteArray &header = conversion.wav.header;
    QCOMPARE(header.left(4), QByteArray("RIFF"));
    QCOMPARE(fixture::little32At(header, 4), quint32(36 + 3589 * 4));
    QCOMPARE(header.mid(8, 8), QByteArray("WAVEfmt "));
    QCOMPARE(header.mid(16, 20), bytes({16, 0, 0, 0, 1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0, 4, 0, 16, 0}));
    QCOMPARE(header.mid(36, 4), QByteArray("data"));
    QCOMPARE(fixture::little32At(header, 40), quint32(3589 * 4));

    const QList<fixture::KhPulse> pulses = fixture::khPulses(conversion.wav.right);
    QCOMPARE(pulses.first().level, 3800);
    QList<int> lengths;
    for (const fixture::KhPulse &pulse : pulses)
        lengths << pulse.length;
    // The preroll: 300 pulses of 11 samples each, 3300 samples.
    QCOMPARE(lengths.mid(0, 300), QList<int>(300, 11));
    // The marker: 00 without its start pulse, then FF, 2F and 00: 289 samples.
    const QList<int> marker {11, 11, 11, 11, 11, 11, 11, 11,
                             5, 5, 5, 5, 5, 5, 5, 5, 5,
                             5, 11, 11, 5, 11, 5, 5, 5, 5,
                             5, 11, 11, 11, 11, 11, 11, 11, 11};
    QCOMPARE(lengths.mid(300), marker);

    // A song without audio leaves the left channel to noise alone, for every frame.
    QCOMPARE(conversion.wav.left, fixture::noiseSeries(3589));
}

void TestKHConverter::idlePulsesBeforeANote()
{
    // A note due 5880 samples after the preroll costs 225: 5655 idle samples are 514 pulses with a
    // remainder of 1, paid out as one pulse of 12. Then the status byte 90.
    const Conversion conversion = convertSong(fixture::smfFile(0, 480, {SmfTrack().event(128, NoteOn).endOfTrack()}));
    QList<int> lengths;
    for (const fixture::KhPulse &pulse : fixture::khPulses(conversion.wav.right))
        lengths << pulse.length;
    // 5655 = 514 × 11 + 1, so the idle time becomes 513 pulses of 11 and one of 12.
    QList<int> expected {12};
    expected += QList<int>(513, 11);
    expected += QList<int> {5, 5, 11, 11, 5, 11, 11, 11, 11};
    // Starts at pulse 300, right after the preroll.
    QCOMPARE(lengths.mid(300, expected.size()), expected);
}

// Each row gives the input bytes, whether it is opened, the WAV mode, and the result convert()
// must return.
void TestKHConverter::results_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("openInput");
    QTest::addColumn<int>("wav");
    QTest::addColumn<int>("result");

    const QByteArray smf = fixture::smfFile(0, 480, {SmfTrack().event(0, NoteOn).endOfTrack()});
    QTest::newRow("input not opened") << smf << false << int(Wav::Normal) << -1;
    QTest::newRow("WAV not opened") << smf << true << int(Wav::NotOpened) << -2;
    // A full disk used to leave a truncated WAV that was reported as converted.
    QTest::newRow("WAV on a full disk") << smf << true << int(Wav::FullDisk) << -2;
    // A RIFF/WAVE header gives neither the Ogg nor the MIDI signature.
    QTest::newRow("neither Ogg nor MIDI") << QByteArray("RIFF\x24\0\0\0WAVE", 12) << true << int(Wav::Normal) << -3;
    QTest::newRow("empty file") << QByteArray() << true << int(Wav::Normal) << -3;

    // Unusable headers used to be printed only, giving a silent WAV reported as converted.
    const QList<SmfTrack> oneTrack {SmfTrack().event(0, NoteOn).endOfTrack()};
    QTest::newRow("SMPTE division") << fixture::smfFile(0, 0xE728, oneTrack) << true << int(Wav::Normal) << -3;
    QTest::newRow("division 0") << fixture::smfFile(0, 0, oneTrack) << true << int(Wav::Normal) << -3;
    QTest::newRow("format 0 claiming two tracks") << fixture::smfFile(0, 480, oneTrack, 2) << true << int(Wav::Normal) << -3;
    // Offset 14 is just past the 14-byte header chunk, where the track chunk's id begins.
    QByteArray noTrackChunk = smf;
    noTrackChunk.replace(14, 4, "XTrk");
    QTest::newRow("missing MTrk") << noTrackChunk << true << int(Wav::Normal) << -3;
    QByteArray longHeader = smf;
    // Byte 7 is the low byte of the header chunk's length, so 6 becomes 7.
    longHeader[7] = 7;
    QTest::newRow("header length not 6") << longHeader << true << int(Wav::Normal) << -3;
    // Ten bytes stop short of the 14-byte header.
    QTest::newRow("truncated header") << smf.left(10) << true << int(Wav::Normal) << -3;

    // The variants below each change one field of an otherwise convertible Ogg song; the default
    // MIDI header is one byte shorter than the 13 here.
    fixture::OggSong refused = toneWithNote(480);
    refused.extraHeaderBytes = 1;
    QTest::newRow("OggMIDI header of 13 bytes") << fixture::oggSong(refused) << true << int(Wav::Normal) << -3;
    refused = toneWithNote(480);
    refused.flags = 0x01;
    QTest::newRow("OggMIDI flag bit 0 set") << fixture::oggSong(refused) << true << int(Wav::Normal) << -3;
    refused = toneWithNote(480);
    refused.ticks = 0;
    QTest::newRow("OggMIDI ticks 0") << fixture::oggSong(refused) << true << int(Wav::Normal) << -3;

    // Such files used to convert to 41 ms of noise, reported as a song.
    QTemporaryDir dir;
    const QString flac = dir.filePath("flac.ogg");
    const QString opus = dir.filePath("opus.ogg");
    QVERIFY(fixture::writeToneFile(flac, 0.5, 44100, 2, {"-c:a", "flac"}));
    QVERIFY(fixture::writeToneFile(opus, 0.5, 48000, 2, {"-c:a", "libopus"}));
    QTest::newRow("Ogg FLAC: neither Vorbis nor MIDI") << readFile(flac) << true << int(Wav::Normal) << -3;
    QTest::newRow("Ogg Opus: neither Vorbis nor MIDI") << readFile(opus) << true << int(Wav::Normal) << -3;
}

// Runs each row through convertSong with the given input and WAV mode.
void TestKHConverter::results()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, openInput);
    QFETCH(int, wav);
    QFETCH(int, result);

    const Conversion conversion = convertSong(input, false, Wav(wav), openInput);
    QCOMPARE(conversion.result, result);
    // -3 happens after the WAV header is written, so the file is readable but holds no frames.
    if (result == -3) {
        // The WAV holds its header only.
        QVERIFY(conversion.wav.ok);
        QVERIFY(conversion.wav.right.isEmpty());
    }
    // When the WAV failed, closeWav must not report it complete.
    if (result == -2)
        QVERIFY(!conversion.wavComplete);
}

void TestKHConverter::wavCutShortClaimsNothing()
{
    // A WAV cut short by a full disk used to have its sizes patched as if it were complete.
    QTemporaryDir dir;
    const QString input = dir.filePath("song.mid");
    const QString output = dir.filePath("song.wav");
    fixture::writeFile(input, fixture::smfFile(0, 480, {SmfTrack().event(1920, NoteOn).endOfTrack()}));

    // The file-size limit of 64 KiB is far below the 2 s of frames a note 1920 ticks in needs
    // (88200 frames of 4 bytes).
    rlimit saved {};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limited = saved;
    limited.rlim_cur = 64 * 1024;
    // Past the limit the kernel would raise SIGXFSZ and end the process. Ignoring it makes the
    // write fail with an error instead, which the converter must turn into -2.
    const auto previousHandler = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &limited);
    CKHConverter converter;
    converter.openInput(input.toStdString());
    converter.openWav(output.toStdString());
    srand(1);
    const int result = converter.convert();
    const bool complete = converter.closeWav();
    // Limit and handler are restored before any QCOMPARE, since a failing comparison returns at
    // once and would otherwise leave them in place for later slots.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previousHandler);

    QCOMPARE(result, -2);
    QVERIFY(!complete);
    const fixture::SignalWav wav = fixture::readSignalWav(output);
    // Both size fields hold the bytes DE AD BE EF rather than sizes.
    QCOMPARE(wav.header.mid(4, 4), bytes({0xDE, 0xAD, 0xBE, 0xEF}));
    QCOMPARE(wav.header.mid(40, 4), bytes({0xDE, 0xAD, 0xBE, 0xEF}));
}

// limit is in bytes of sample data, as passed to setWavDataLimit; result is what convert() must
// return under it.
void TestKHConverter::songPastWavSizesClaimsNothing_data()
{
    QTest::addColumn<QByteArray>("song");
    QTest::addColumn<quint64>("limit");
    QTest::addColumn<int>("result");

    // 38 bytes: the slowest tempo at one tick per quarter, then 1460 ticks of rest before a note:
    // 4.32 GB of samples, 26 MB more than a WAV's sizes can state. Writing that takes long, so the
    // limit is lowered to show the same thing.
    const QByteArray hours = fixture::smfFile(0, 1, {SmfTrack().event(0, tempoEvent(0xFFFFFF)).event(1460, NoteOn).endOfTrack()});
    // 1 << 20 bytes is 1 MiB, far short of the hours this song asks for, so convert stops with -2
    // quickly.
    QTest::newRow("38-byte song needing hours") << hours << quint64(1 << 20) << -2;
    // The End of Track alone takes 3589 frames of 4 bytes.
    const QByteArray shortest = fixture::smfFile(0, 480, {SmfTrack().endOfTrack()});
    // 3589 frames × 4 bytes exactly fills the limit and converts.
    QTest::newRow("samples filling the limit exactly") << shortest << quint64(3589 * 4) << 0;
    QTest::newRow("one byte more than the limit") << shortest << quint64(3589 * 4 - 1) << -2;
}

// A song needing more than 4 GiB of samples used to be written whole and reported as converted,
// with sizes that had wrapped to a few megabytes.
void TestKHConverter::songPastWavSizesClaimsNothing()
{
    // setWavDataLimit must be called after openWav and before convert for the limit to apply to
    // this run.
    QFETCH(QByteArray, song);
    QFETCH(quint64, limit);
    QFETCH(int, result);

    QTemporaryDir dir;
    const QString input = dir.filePath("song.mid");
    const QString output = dir.filePath("song.wav");
    QVERIFY(fixture::writeFile(input, song));
    CKHConverter converter;
    converter.openInput(input.toStdString());
    converter.openWav(output.toStdString());
    converter.setWavDataLimit(limit);
    srand(1);
    QCOMPARE(converter.convert(), result);
    QCOMPARE(converter.closeWav(), result == 0);
    converter.closeInput();

    const fixture::SignalWav wav = fixture::readSignalWav(output);
    QVERIFY(wav.ok);
    // Even on failure, no more than limit bytes of samples reach the file.
    QVERIFY(quint64(wav.right.size()) * 4 <= limit);
    if (result == 0) {
        // On success the data size equals the limit, and the RIFF size is that plus 36.
        QCOMPARE(fixture::little32At(wav.header, 40), quint32(limit));
        QCOMPARE(fixture::little32At(wav.header, 4), quint32(limit + 36));
    } else {
        // A failed run leaves the same DE AD BE EF bytes as a cut-short WAV.
        QCOMPARE(wav.header.mid(4, 4), bytes({0xDE, 0xAD, 0xBE, 0xEF}));
        QCOMPARE(wav.header.mid(40, 4), bytes({0xDE, 0xAD, 0xBE, 0xEF}));
    }
}

// Compares the printed text literally, spelling included, so any change to the converter's
// messages must be mirrored here.
void TestKHConverter::diagnostics_data()
{
    QTest::addColumn<QByteArray>("song");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("neither Ogg nor MIDI") << QByteArray("RIFF\x24\0\0\0WAVE", 12)
            << QStringList {"File does not apear to be an ogg or smf midi file."};
    // With two tracks, one GOT ENDING! appears per End of Track.
    QTest::newRow("format 1 with two tracks: the warning and an ending per track")
            << fixture::smfFile(1, 480, {SmfTrack().event(0, NoteOn).endOfTrack(), SmfTrack().endOfTrack()})
            << QStringList {"NumTracks: 2    Divisions: 480",
                            "WARNING: You are using Tunelark with a non type 0 midi file, it may not work correctly.",
                            "Parsing Track: 0", "Parsing Track: 1",
                            "Done parsing midi file. Now converting to KH format.", "GOT ENDING!", "GOT ENDING!"};
    QByteArray noTrackChunk = fixture::smfFile(0, 480, {SmfTrack().endOfTrack()});
    noTrackChunk.replace(14, 4, "XTrk");
    QTest::newRow("missing MTrk")
            << noTrackChunk << QStringList {"NumTracks: 1    Divisions: 480", "Parsing Track: 0", "Not at start of track!!  "};
    // SMPTE 25 and 96 ticks reappear in the printed lines.
    fixture::OggSong song = toneWithNote(96);
    song.smpte = 25;
    QTest::newRow("Ogg song") << fixture::oggSong(song)
            << QStringList {"Starting next ogg logical stream.", "Found Vorbis Stream", "Found MIDI Stream", "SMTPE: 25",
                            "TICKS: 96", "MIDI serialno: 00002002  Vorbis serialno: 00001001", "EOS! 00001001",
                            "Done Reading mInFile!",
                            "Not at end of MIDI Stream! This is known, our encoder never sets the EOS bit.",
                            "TITLE=Test tone", "GOT ENDING!"};
}

// printedLines captures standard output around convertSong with a normal WAV.
void TestKHConverter::diagnostics()
{
    QFETCH(QByteArray, song);
    QFETCH(QStringList, lines);
    QCOMPARE(printedLines(song), lines);
}

// The source audio may have one or two channels; the WAV is checked for the same frame counts and
// signal either way.
void TestKHConverter::oggConversion_data()
{
    QTest::addColumn<int>("ticks");
    QTest::addColumn<int>("channels");
    QTest::addColumn<bool>("midiEndOfStream");

    QTest::newRow("480 ticks, stereo, no end-of-stream flag") << 480 << 2 << false;
    QTest::newRow("96 ticks, mono") << 96 << 1 << false;
    QTest::newRow("MIDI stream with its end-of-stream flag") << 480 << 2 << true;
}

void TestKHConverter::oggConversion()
{
    QFETCH(int, ticks);
    QFETCH(int, channels);
    QFETCH(bool, midiEndOfStream);

    fixture::OggSong song = toneWithNote(quint16(ticks));
    song.channels = channels;
    song.midiEndOfStream = midiEndOfStream;
    const Conversion conversion = convertSong(fixture::oggSong(song));
    QCOMPARE(conversion.result, 0);
    QVERIFY(conversion.wavComplete);
    const fixture::SignalWav &wav = conversion.wav;
    // 25350 − (leadIn + 22050) = 1474 below puts the lead-in at 1826 frames.
    const int leadIn = CKHConverter::LeadInFrames;
    // The tone lasts one second, so 44100 frames follow the lead-in.
    QCOMPARE(wav.left.size(), leadIn + 44100);

    // Noise during the lead-in, the tone (a cosine, loud from its first sample) from frame 1826.
    const QVector<qint16> noise = fixture::noiseSeries(wav.left.size());
    QCOMPARE(wav.left.mid(0, leadIn), noise.mid(0, leadIn));
    QVERIFY(wav.left[leadIn] > 10000);

    // The note is due 22050 samples into the song: audio frame 1826 + 22050, while its last bit
    // ends at frame 3300 + 22050, 1474 frames later.
    const QStringList messages = fixture::khMessages(wav.right);
    // The note-on is due 0.5 s (22050 samples) into the song and ends at 3300 + 22050; the
    // note-off, 0.75 s in, ends at 3300 + 33075 = 36375.
    QCOMPARE(messages.mid(0, 2), (QStringList {"903c64@25350", "3c00@36375"}));
    QCOMPARE(25350 - (leadIn + 22050), 1474);
    const int signalEnd = messages.last().section('@', 1).toInt();
    QCOMPARE(messages.last().section('@', 0, 0), QStringLiteral("ff2f00"));
    // Once the signal has ended the right channel carries the noise of its frames.
    QCOMPARE(wav.right.mid(signalEnd), noise.mid(signalEnd));
}

// Each row checks that the Ogg MIDI stream's ticks value ends up as the division of the written
// MIDI file.
void TestKHConverter::oggDemultiplexing_data()
{
    QTest::addColumn<int>("ticks");
    QTest::newRow("480 ticks") << 480;
    QTest::newRow("96 ticks, written into the MIDI file") << 96;
}

void TestKHConverter::oggDemultiplexing()
{
    QFETCH(int, ticks);

    const fixture::OggSong song = toneWithNote(quint16(ticks));
    const Conversion conversion = convertSong(fixture::oggSong(song), true);
    QCOMPARE(conversion.result, 0);
    const fixture::SignalWav &wav = conversion.wav;
    const int leadIn = CKHConverter::LeadInFrames;
    QCOMPARE(wav.left.size(), leadIn + 44100);
    QCOMPARE(wav.left.mid(0, leadIn), fixture::noiseSeries(leadIn));
    // When demultiplexing, the lead-in is silent on the right and noise on the left; after it,
    // both channels hold the same audio.
    QCOMPARE(wav.right.mid(0, leadIn), QVector<qint16>(leadIn, 0));
    QCOMPARE(wav.right.mid(leadIn), wav.left.mid(leadIn));
    QVERIFY(wav.left[leadIn] > 10000);

    const QByteArray &midi = conversion.midi;
    // Header chunk of length 6, format 0, one track.
    QCOMPARE(midi.left(12), QByteArray("MThd\0\0\0\x06\0\0\0\x01", 12));
    QCOMPARE(int(big(midi, 12, 2)), ticks);
    QCOMPARE(midi.mid(14, 4), QByteArray("MTrk"));
    // The track length field must equal the bytes that follow it, which are the Ogg MIDI stream's
    // track copied unchanged.
    QCOMPARE(int(big(midi, 18, 4)), song.midiTrack.size());
    QCOMPARE(midi.mid(22), song.midiTrack);
}

void TestKHConverter::oggWithOneStream()
{
    const int leadIn = CKHConverter::LeadInFrames;

    // Without a MIDI stream: the preroll's first samples during the lead-in, noise beside the audio.
    fixture::OggSong audioOnly = toneWithNote(480);
    audioOnly.withMidi = false;
    Conversion conversion = convertSong(fixture::oggSong(audioOnly));
    QCOMPARE(conversion.result, 0);
    QCOMPARE(conversion.wav.right.size(), leadIn + 44100);
    // Only the preroll pulses that fit in the 1826-frame lead-in remain: 1826 / 11 = 166 whole
    // pulses.
    QCOMPARE(fixture::khPulses(conversion.wav.right).size(), 1826 / 11);
    QVERIFY(isNoise(conversion.wav.right, leadIn, conversion.wav.right.size()));

    // Without audio: the lead-in and then the whole signal, with noise on the left.
    fixture::OggSong midiOnly = toneWithNote(480);
    midiOnly.withAudio = false;
    conversion = convertSong(fixture::oggSong(midiOnly));
    QCOMPARE(conversion.result, 0);
    // The message frames are the same as with audio present.
    QCOMPARE(fixture::khMessages(conversion.wav.right).mid(0, 2), (QStringList {"903c64@25350", "3c00@36375"}));
    QCOMPARE(conversion.wav.left, fixture::noiseSeries(conversion.wav.left.size()));
}

// Rows cover full scale, clipping on both sides, and truncation.
void TestKHConverter::pcmSample_data()
{
    QTest::addColumn<float>("value");
    QTest::addColumn<int>("sample");
    // pcmSample scales by 32767, truncates toward zero, and clamps to -32768..32767. For example,
    // -0.5 × 32767 = -16383.5 becomes -16383, and -1.5 gives -49150, clamped to -32768.
    QTest::newRow("1.0") << 1.0f << 32767;
    QTest::newRow("-1.0") << -1.0f << -32767;
    QTest::newRow("-1.5 clips") << -1.5f << -32768;
    QTest::newRow("2.0 clips") << 2.0f << 32767;
    QTest::newRow("truncated toward zero") << -0.5f << -16383;
}

void TestKHConverter::pcmSample()
{
    QFETCH(float, value);
    QFETCH(int, sample);
    QCOMPARE(int(CKHConverter::pcmSample(value)), sample);
}

void TestKHConverter::brokenInputEndsCleanly_data()
{
    QTest::addColumn<QByteArray>("song");
    QTest::addColumn<int>("result");

    // A file cut inside its header is no song; cut anywhere after it, the signal carries the events
    // read so far. Bytes overwritten inside the data of a file's one track change the events, never
    // the result (in a file of two, the first track could run on over the second's header).
    const SmfTrack first = SmfTrack().event(0, tempoEvent(400000)).event(10, bytes({0xF0, 0x03, 0x43, 0x12, 0x00, 0xF7}))
            .event(10, bytes({0xFF, 0x01, 0x05})).event(0, QByteArray("hello")).event(0, NoteOn).endOfTrack();
    const SmfTrack second = SmfTrack().event(20, bytes({0x90, 0x40, 0x64})).event(10, bytes({0x40, 0x00})).endOfTrack();
    const QByteArray smf = fixture::smfFile(1, 480, {first, second});
    // 14 bytes of header chunk; secondTrack adds the first track's 8-byte chunk header and its
    // data.
    const int header = 14;
    const int secondTrack = header + 8 + first.bytes().size();
    // One row per possible cut; only cuts inside the header must fail.
    for (int cut = 0; cut < smf.size(); ++cut) {
        const char *part = cut < header ? "its header" : cut < secondTrack ? "the first track" : "the second track";
        QTest::addRow("Standard MIDI file cut at %d, in %s", cut, part) << smf.left(cut) << (cut < header ? -3 : 0);
    }
    // Data bytes only: one of 80 hex or more in a delta time can ask for hours of signal.
    const QByteArray oneTrack = fixture::smfFile(0, 480, {first});
    // Fixed seed, so the damaged bytes and the row names are the same on every run.
    std::mt19937 random(3);
    for (int round = 0; round < 20; ++round) {
        QByteArray damaged = oneTrack;
        for (int i = 0; i < 1 + round; ++i)
            damaged[header + 8 + int(random() % quint32(first.bytes().size()))] = char(random() & 0x7F);
        QTest::addRow("Standard MIDI file with %d bytes of its track data overwritten", 1 + round) << damaged << 0;
    }

    // An Ogg file cut inside its first page holds no stream at all; cut after it, one or both.
    // Pages damaged after the streams' first pages fail their checksums and drop out.
    const QByteArray ogg = fixture::oggSong(toneWithNote(480));
    const int firstPage = oggPageEnd(ogg, 0);
    const int streamsKnown = oggPageEnd(ogg, firstPage);
    // Steps of 211 bytes keep the number of rows small while still cutting inside every page.
    for (int cut = 0; cut < ogg.size(); cut += 211) {
        QTest::addRow("Ogg song cut at %d, %s", cut, cut < firstPage ? "inside its first page" : "after it")
                << ogg.left(cut) << (cut < firstPage ? -3 : 0);
    }
    for (int round = 0; round < 20; ++round) {
        QByteArray damaged = ogg;
        for (int i = 0; i < 1 + round; ++i)
            damaged[streamsKnown + int(random() % quint32(ogg.size() - streamsKnown))] = char(random());
        QTest::addRow("Ogg song with %d bytes after its first pages overwritten", 1 + round) << damaged << 0;
    }
}

// Every row must close its WAV as complete, and a -3 row must leave no frames.
void TestKHConverter::brokenInputEndsCleanly()
{
    QFETCH(QByteArray, song);
    QFETCH(int, result);

    const Conversion conversion = convertSong(song);
    QCOMPARE(conversion.result, result);
    // Damaged or cut input still yields a finished WAV, never a half-written one.
    QCOMPARE(conversion.wavComplete, true);
    if (result != 0)
        QVERIFY(conversion.wav.right.isEmpty());
}

QTEST_APPLESS_MAIN(TestKHConverter)
#include "tst_khconverter.moc"
