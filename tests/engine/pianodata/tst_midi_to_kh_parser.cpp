/*
 * Checks that CMIDI_to_KH_Parser counts its signal ahead, through signalLength() once all track
 * bytes are parsed, to exactly the number of samples nextSample() then yields. Rows cover a track
 * of only an end marker, notes at various spacings and on one tick, a SysEx between notes, two
 * tracks and a rest long enough to pass 32-bit sample times.
 */
#include "engine/pianodata/midi_to_kh_parser.h"

#include <QTest>

#include "tests/support/smfbuilder.h"

using fixture::bytes;
using fixture::SmfTrack;
using fixture::tempoEvent;

namespace {

// Builds a track of one note on per delta, each with its full status byte, then an end marker.
SmfTrack noteTrack(const QList<quint32> &deltas)
{
    SmfTrack track;
    for (quint32 delta : deltas)
        track.event(delta, bytes({ 0x90, 0x3C, 0x50 }));
    return track.endOfTrack();
}

} // namespace

class TestMidiToKHParser : public QObject
{
    Q_OBJECT
private slots:
    void signalLengthIsCountedAhead_data();
    void signalLengthIsCountedAhead();
};

// In the last row a tempo of 0xFFFFFF microseconds a beat at one tick a beat makes the 4055 ticks
// about 68000 seconds, near 3.0 × 10^9 samples at 44100 a second.
void TestMidiToKHParser::signalLengthIsCountedAhead_data()
{
    QTest::addColumn<int>("division");
    QTest::addColumn<QByteArrayList>("tracks");
    QTest::newRow("the end of track alone, sent late") << 480 << QByteArrayList { SmfTrack().endOfTrack().bytes() };
    QTest::newRow("notes a beat apart, idle pulses between")
        << 480 << QByteArrayList { noteTrack({ 0, 480, 480, 241 }).bytes() };
    QTest::newRow("notes under one status within a second")
        << 480 << QByteArrayList { noteTrack({ 0, 30, 30, 30, 30 }).bytes() };
    QList<quint32> chord(200, 0);
    QTest::newRow("two hundred notes on one tick") << 480 << QByteArrayList { noteTrack(chord).bytes() };
    QTest::newRow("a SysEx between notes") << 480
                                           << QByteArrayList { SmfTrack()
                                                                   .event(0, bytes({ 0x90, 0x3C, 0x50 }))
                                                                   .event(100, bytes({ 0xF0, 0x03, 0x43, 0x12, 0xF7 }))
                                                                   .event(100, bytes({ 0x90, 0x3C, 0x00 }))
                                                                   .endOfTrack()
                                                                   .bytes() };
    QTest::newRow("two tracks, an end marker each")
        << 96 << QByteArrayList { noteTrack({ 0, 96 }).bytes(), noteTrack({ 48 }).bytes() };
    // About 3 * 10^9 samples apart: past the schedule's 32-bit times, where the later note is sent
    // at once.
    QTest::newRow("a rest longer than the schedule's times")
        << 1
        << QByteArrayList { SmfTrack()
                                .event(0, tempoEvent(0xFFFFFF))
                                .event(0, bytes({ 0x90, 0x3C, 0x50 }))
                                .event(4055, bytes({ 0x90, 0x3C, 0x00 }))
                                .endOfTrack()
                                .bytes() };
}

// A song too long for its WAV is refused by this count before a sample is written, so it must be
// the rendering's own to the sample.
void TestMidiToKHParser::signalLengthIsCountedAhead()
{
    QFETCH(int, division);
    QFETCH(QByteArrayList, tracks);
    CMIDI_to_KH_Parser generator;
    // The division is set before any byte is parsed, since each delta time is timed with it.
    generator.setDivision(division);
    // All tracks go through one parser in order, as read from a file, each byte with a time of 0.
    for (const QByteArray &track : tracks) {
        for (char c : track)
            generator.parseByte(uint8_t(c), 0);
    }
    // Read before any sample is drawn, so the count cannot come from the rendering itself.
    const uint64_t counted = generator.signalLength();
    uint64_t rendered = 0;
    int sample = 0;
    // nextSample() returns 1 for each sample it gives; any other result ends the count.
    while (generator.nextSample(&sample) == 1)
        ++rendered;
    // Every render must get past the preroll of PrerollPulses long pulses, so the two counts
    // cannot agree merely by both stopping there.
    QVERIFY(rendered > uint64_t(CMIDI_to_KH_Parser::PrerollPulses * CMIDI_to_KH_Parser::LongPulse));
    QCOMPARE(counted, rendered);
}

QTEST_APPLESS_MAIN(TestMidiToKHParser)
#include "tst_midi_to_kh_parser.moc"
