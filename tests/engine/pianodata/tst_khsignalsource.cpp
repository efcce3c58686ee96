/*
 * Checks CKHSignalSource, which renders a MIDI file into mono 16-bit 44100 Hz samples handed out
 * through read(), against CKHConverter, which renders the same file to a WAV. One test pulls the
 * source in blocks of several sizes and compares it sample for sample with the WAV's right
 * channel. One feeds inputs the converter refuses and expects open() and read() to fail. One sets
 * a WAV data limit at, or one frame under, the signal's size.
 */
#include "engine/pianodata/khsignalsource.h"

#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>

#include "engine/pianodata/khconverter.h"
#include "tests/support/khsignal.h"
#include "tests/support/oggsongwriter.h"
#include "tests/support/outputcapture.h"
#include "tests/support/smfbuilder.h"

using fixture::bytes;
using fixture::SmfTrack;

namespace {

// Notes a beat apart at 120 beats per minute, with a tempo change half way when asked.
QByteArray song(int notes, quint16 division = 480, bool tempoChange = false)
{
    SmfTrack track;
    // The song starts with a Set Tempo event of 0x07A120, that is 500000 microseconds a beat, the
    // 120 beats per minute named above.
    track.event(0, bytes({ 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20 }));
    for (int i = 0; i < notes; ++i) {
        // At notes / 2, e.g. the 6th of 12, the tempo becomes 0x03D090, 250000 microseconds a
        // beat, so the rest runs twice as fast.
        if (tempoChange && i == notes / 2)
            track.event(0, bytes({ 0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90 }));
        // Each note on waits a whole division after the previous event; keys cycle through twelve
        // from 0x3C, and velocities run 40 to 119 since 7 * i % 80 groups as (7 * i) % 80, e.g. i
        // = 12 gives 40 + 4 = 44.
        track.event(division, bytes({ 0x90, 0x3C + i % 12, 40 + 7 * i % 80 }));
        track.event(division / 2, bytes({ 0x80, 0x3C + i % 12, 0x40 }));
    }
    // With no notes the track is the tempo event and this end marker one division on, so even that
    // song has a length.
    track.endOfTrack(division);
    return fixture::smfFile(0, division, QList<SmfTrack> { track });
}

// Every sample the source gives, pulled in blocks of the given size.
QVector<qint16> pullAll(CKHSignalSource &source, int64_t block, int64_t &last)
{
    QVector<qint16> samples;
    void *buffer = nullptr;
    // read() returns the count of samples it gave, 0 at the end and -1 on failure; last keeps that
    // final value so the caller can tell a clean end from a failure.
    while ((last = source.read(&buffer, block)) > 0) {
        const auto *data = static_cast<const qint16 *>(buffer);
        // The count is in 16-bit samples, not bytes, as the source is mono.
        samples.append(QVector<qint16>(data, data + last));
        // Each buffer read() fills is the caller's to release with free, and buffer is reset to
        // null before the next call.
        free(buffer);
        buffer = nullptr;
    }
    // Frees whatever the final read left in buffer; free of a null pointer does nothing.
    free(buffer);
    return samples;
}

} // namespace

class TestKHSignalSource : public QObject
{
    Q_OBJECT
private slots:
    void sameSignalAsTheConvertersWav_data();
    void sameSignalAsTheConvertersWav();
    void refusedWhereTheConverterFails_data();
    void refusedWhereTheConverterFails();
    void signalPastTheWavLimitFails_data();
    void signalPastTheWavLimitFails();
};

void TestKHSignalSource::sameSignalAsTheConvertersWav_data()
{
    QTest::addColumn<QByteArray>("midi");
    QTest::addColumn<int>("block");
    QTest::newRow("one note, large blocks") << song(1) << 65536;
    // A block size such as 333 does not divide the signal, so the last read comes out shorter than
    // asked.
    QTest::newRow("many notes, small blocks") << song(40) << 333;
    QTest::newRow("a tempo change, another division") << song(12, 96, true) << 4096;
    QTest::newRow("no notes") << song(0) << 1000;
}

// What the mix takes of the converter's WAV, its right channel, comes out of the source the same,
// sample for sample, however it is pulled.
void TestKHSignalSource::sameSignalAsTheConvertersWav()
{
    QFETCH(QByteArray, midi);
    QFETCH(int, block);
    QTemporaryDir dir;
    const QString path = dir.filePath("song.mid");
    QVERIFY(fixture::writeFile(path, midi));
    const QString wav = dir.filePath("song.wav");
    CKHConverter converter;
    fixture::capturedOutput([&] {
        converter.openInput(QFile::encodeName(path).toStdString());
        converter.openWav(QFile::encodeName(wav).toStdString());
        // Seeds the C library generator before converting, so anything in the rendering that draws
        // on rand() gives the same WAV on each run.
        srand(1);
        QCOMPARE(converter.convert(), 0);
        QVERIFY(converter.closeWav());
        converter.closeInput();
    });
    // readSignalWav splits the written WAV into its channels; the right one is what the source
    // must match.
    const fixture::SignalWav written = fixture::readSignalWav(wav);
    QVERIFY(written.ok);

    QVERIFY(CKHSignalSource::takes(QFile::encodeName(path).toStdString()));
    CKHSignalSource source(QFile::encodeName(path).toStdString());
    int64_t last = 0;
    QVector<qint16> samples;
    fixture::capturedOutput([&] {
        QVERIFY(source.open());
        samples = pullAll(source, block, last);
    });
    // A last read of 0 means the source ran to its end; -1 would mean it failed part way.
    QCOMPARE(last, int64_t(0));
    QVERIFY(!source.failed());
    QCOMPARE(source.channels(), 1);
    QCOMPARE(source.bitsPerSample(), 16);
    QCOMPARE(source.sampleRate(), 44100);
    QCOMPARE(samples.size(), written.right.size());
    QVERIFY(samples == written.right);
}

// Where taken is true, takes() accepts the file and yet open() must still fail, as the converter's
// run would.
void TestKHSignalSource::refusedWhereTheConverterFails_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("taken");
    // A null array writes no file, so the path does not exist.
    QTest::newRow("no file") << QByteArray() << false;
    QTest::newRow("not a MIDI file") << QByteArray("neither an Ogg song nor a MIDI file") << false;
    fixture::OggSong ogg;
    ogg.midiTrack = bytes({ 0x00, 0x90, 0x3C, 0x50, 0x83, 0x60, 0x80, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00 });
    QTest::newRow("an Ogg song") << fixture::oggSong(ogg) << false;
    // Format 0 with two tracks, and SMPTE timing: the converter refuses both.
    QByteArray twoTracks = song(2);
    // In an SMF header bytes 10 and 11 hold the track count, so byte 11 set to 2 claims two tracks
    // while the format stays 0 and one track follows.
    twoTracks[11] = 2;
    QTest::newRow("format 0 of two tracks") << twoTracks << true;
    QByteArray smpte = song(2);
    // The top bit of byte 12, the division's high byte, marks SMPTE timing; 0xE7 is -25 as a
    // signed byte.
    smpte[12] = char(0xE7);
    QTest::newRow("SMPTE timing") << smpte << true;
    // Ten bytes end inside the track count, before the division.
    QTest::newRow("cut in its header") << song(2).left(10) << true;
}

void TestKHSignalSource::refusedWhereTheConverterFails()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, taken);
    QTemporaryDir dir;
    const QString path = dir.filePath("song.mid");
    if (!bytes.isNull())
        QVERIFY(fixture::writeFile(path, bytes));
    const std::string name = QFile::encodeName(path).toStdString();
    QCOMPARE(CKHSignalSource::takes(name), taken);
    CKHSignalSource source(name);
    fixture::capturedOutput([&] { QVERIFY(!source.open()); });
    QVERIFY(source.failed());
    void *buffer = nullptr;
    // Once failed, read() returns -1 and leaves the buffer null, so the caller has nothing to
    // free.
    QCOMPARE(source.read(&buffer, 100), int64_t(-1));
    QVERIFY(!buffer);
}

void TestKHSignalSource::signalPastTheWavLimitFails_data()
{
    QTest::addColumn<int>("spareFrames");
    QTest::addColumn<bool>("fails");
    QTest::newRow("exactly the limit") << 0 << false;
    QTest::newRow("one frame past it") << -1 << true;
}

// A signal whose WAV could not state its size fails as the conversion fails, rather than ending
// early and passing for a shorter song.
void TestKHSignalSource::signalPastTheWavLimitFails()
{
    QFETCH(int, spareFrames);
    QFETCH(bool, fails);
    QTemporaryDir dir;
    const QString path = dir.filePath("song.mid");
    QVERIFY(fixture::writeFile(path, song(3)));
    const std::string name = QFile::encodeName(path).toStdString();
    int64_t last = 0;
    qsizetype frames = 0;
    fixture::capturedOutput([&] {
        // A first source with no limit measures the signal's length in frames.
        CKHSignalSource whole(name);
        QVERIFY(whole.open());
        frames = pullAll(whole, 4096, last).size();
    });
    QVERIFY(frames > 0);

    CKHSignalSource source(name);
    // The limit is in bytes of the WAV, four a frame: 10000 frames give 40000 bytes, or 39996 for
    // the row one frame short.
    source.setWavDataLimit(uint64_t(frames + spareFrames) * 4);
    QVector<qint16> samples;
    fixture::capturedOutput([&] {
        QVERIFY(source.open());
        samples = pullAll(source, 4096, last);
    });
    // Past the limit, failed() turns true and the last read returns -1, instead of the pull
    // stopping at 0 with a shorter signal.
    QCOMPARE(source.failed(), fails);
    QCOMPARE(last, int64_t(fails ? -1 : 0));
    if (!fails)
        QCOMPARE(samples.size(), frames);
}

QTEST_APPLESS_MAIN(TestKHSignalSource)
#include "tst_khsignalsource.moc"
