/*
 * Tests CMidiVelocityProcessor's normalisation, which moves the velocities of channel-1 note-ons
 * by one shift so that their rounded mean lands on 64 as far as the limits allow. trackWith builds
 * tracks that differ only in those velocities, so comparing a processed track with
 * trackWith(after) checks both the new velocities and that every other event came through
 * unchanged. Each run follows the same call order: setTracks, enableNormalize, process, then
 * tracks.
 */
#include "engine/midifile/midivelocityprocessor.h"

#include <QTest>

#include "tests/support/midievents.h"
#include "tests/support/smfbuilder.h"

using fixture::bytes;
using fixture::midiEvent;

namespace {

// Channel-1 note-ons with the given velocities, between events that must never change: a note-on
// of channel 2, a note-on of velocity 0 and a controller.
QList<CMidiTrackEvent> trackWith(const QList<int> &velocities)
{
    // The channel-2 note-on and the controller come first, at tick 0, ahead of every note the
    // processor may change.
    QList<CMidiTrackEvent> track{midiEvent(0, bytes({0x91, 0x3C, 0x64})), midiEvent(0, bytes({0xB0, 0x07, 0x64}))};
    for (int i = 0; i < velocities.size(); ++i)
        track << midiEvent(10 * i, bytes({0x90, 0x30 + i, velocities[i]}));
    // The velocity-0 note-on stays out of the mean, so a lone velocity-1 note still moves to 64.
    track << midiEvent(1000, bytes({0x90, 0x30, 0x00})) << midiEvent(1000, bytes({0xFF, 0x2F}));
    return track;
}

CMidiTrackList normalized(const CMidiTrackList &tracks)
{
    CMidiVelocityProcessor processor;
    processor.setTracks(tracks);
    processor.enableNormalize();
    processor.process();
    return processor.tracks();
}

} // namespace

class TestMidiVelocityProcessor : public QObject
{
    Q_OBJECT
private slots:
    void shift_data();
    void shift();
    void leftAlone_data();
    void leftAlone();
};

void TestMidiVelocityProcessor::shift_data()
{
    QTest::addColumn<QList<int> >("before");
    QTest::addColumn<QList<int> >("after");

    // The mean of 100, 100 and 80 is 93.33, rounded to 93, so every note moves by 64 - 93 = -29.
    QTest::newRow("mean above the middle: down") << QList<int>{100, 100, 80} << QList<int>{71, 71, 51};
    QTest::newRow("mean below the middle: up") << QList<int>{20, 30} << QList<int>{59, 69};
    // The mean is 50, so a shift of +14 would take 120 to 134; the shift is cut to +7, the most
    // the loudest note allows.
    QTest::newRow("up, limited by the loudest note") << QList<int>{10, 20, 120} << QList<int>{17, 27, 127};
    // The mean of 65 asks for -1, which takes 4 to 3; the track moves up by 1 instead, so the
    // quietest note reaches 5.
    QTest::newRow("down turned up by a note below the floor") << QList<int>{4, 126} << QList<int>{5, 127};
    // 78.5 rounds to 78, not 79, which gives a shift of -14.
    QTest::newRow("mean 78.5 rounds to even") << QList<int>{30, 127} << QList<int>{16, 113};
    QTest::newRow("all at 64 already") << QList<int>{64, 64, 64} << QList<int>{64, 64, 64};
    QTest::newRow("single note of velocity 1") << QList<int>{1} << QList<int>{64};
    // The floor shift used to wrap the loud notes round to velocity 3.
    QTest::newRow("floor shift clamps loud notes at 127") << QList<int>{1, 127, 127, 127} << QList<int>{5, 127, 127, 127};
}

void TestMidiVelocityProcessor::shift()
{
    QFETCH(QList<int>, before);
    QFETCH(QList<int>, after);
    const CMidiTrackList tracks = normalized({trackWith(before)});
    QCOMPARE(tracks.size(), 1);
    QCOMPARE(fixture::describe(tracks.first()), fixture::describe(trackWith(after)));
}

void TestMidiVelocityProcessor::leftAlone_data()
{
    QTest::addColumn<CMidiTrackList>("tracks");
    QTest::addColumn<bool>("enabled");

    QTest::newRow("normalisation off") << CMidiTrackList{trackWith({100, 100, 80})} << false;
    QTest::newRow("no tracks") << CMidiTrackList() << true;
    // trackWith({}) still holds the channel-2 and velocity-0 note-ons; the second track's notes
    // are expected back unchanged.
    QTest::newRow("notes only in the second track") << CMidiTrackList{trackWith({}), trackWith({100, 100, 80})} << true;
}

void TestMidiVelocityProcessor::leftAlone()
{
    QFETCH(CMidiTrackList, tracks);
    QFETCH(bool, enabled);
    CMidiVelocityProcessor processor;
    processor.setTracks(tracks);
    if (enabled)
        processor.enableNormalize();
    processor.process();
    QCOMPARE(processor.tracks(), tracks);
}

QTEST_APPLESS_MAIN(TestMidiVelocityProcessor)
#include "tst_midivelocityprocessor.moc"
