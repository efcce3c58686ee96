/*
 * Tests CMidiPianoExtractor, which splits a track list into a piano part that is merged into a
 * single track and other tracks that keep the remaining events. The extract helper runs
 * setAutoDetect, setTracks and process in that order and renders both parts with
 * fixture::describe. The cases cover which channel counts as piano, with or without automatic
 * detection, and how program changes carry across tracks. They also cover which notes and
 * controllers pass the piano filter, how tracks merge by time, and how delta times are worked out
 * again for each part.
 */
#include "engine/midifile/midipianoextractor.h"

#include <QTest>

#include "tests/support/midievents.h"
#include "tests/support/smfbuilder.h"

using fixture::bytes;
using fixture::describe;
using fixture::midiEvent;

namespace {

// Shared End of Track at absolute time 2000; midiEvent takes an absolute time, as the described
// outputs show.
const CMidiTrackEvent EndOfTrack = midiEvent(2000, bytes({0xFF, 0x2F}));

// The extractor's results in the form the checks compare them.
struct Parts
{
    QStringList piano;
    QList<QStringList> other;
    // Count reported by otherMidiEventCount(), which covers channel messages only; metaAndSysEx
    // expects 0 for a part made of meta and SysEx events.
    int otherMessages;
};

Parts extract(const CMidiTrackList &tracks, bool autoDetect)
{
    CMidiPianoExtractor extractor;
    extractor.setAutoDetect(autoDetect);
    extractor.setTracks(tracks);
    extractor.process();
    Parts parts;
    const CMidiTrackList piano = extractor.pianoTracks();
    // The piano part is expected to be merged into exactly one track, so any other count ends the
    // run.
    if (piano.size() != 1)
        qFatal("the piano part has %d tracks", int(piano.size()));
    parts.piano = describe(piano.first());
    for (const QList<CMidiTrackEvent> &track : extractor.otherTracks())
        parts.other << describe(track);
    parts.otherMessages = extractor.otherMidiEventCount();
    return parts;
}

} // namespace

class TestMidiPianoExtractor : public QObject
{
    Q_OBJECT
private slots:
    void programChoice_data();
    void programChoice();
    void programsCarryOverTracks();
    void onlyDrumNotes();
    void programChanges();
    void metaAndSysEx();
    void filter_data();
    void filter();
    void merge_data();
    void merge();
    void deltaTimes();
    void noTracks();
};

void TestMidiPianoExtractor::programChoice_data()
{
    // Channel i gets the program of entry i (-1: no program change), then plays key 40 + i.
    QTest::addColumn<bool>("autoDetect");
    QTest::addColumn<QList<int> >("programs");
    QTest::addColumn<QStringList>("pianoNotes");

    // With detection off, channels 0 and 2 (program 0 and no program change) supply keys 40 = 0x28
    // at 10 and 42 = 0x2a at 12, while channel 1 with program 48 is left out.
    QTest::newRow("without detection program 0 and unset channels play piano")
        << false << QList<int>{0, 48, -1} << QStringList{"10 90 28 64", "12 90 2a 64"};
    // In each detection row, channel 1's program is preferred, so only its key 41 = 0x29 at time
    // 11 reaches the piano part, moved to channel 0.
    QTest::newRow("strings before the flute") << true << QList<int>{73, 48} << QStringList{"11 90 29 64"};
    QTest::newRow("harmonica before the music box") << true << QList<int>{10, 22} << QStringList{"11 90 29 64"};
    QTest::newRow("orchestra hit before guitar harmonics") << true << QList<int>{31, 55} << QStringList{"11 90 29 64"};
    QTest::newRow("taiko drum before the reverse cymbal") << true << QList<int>{119, 116} << QStringList{"11 90 29 64"};
    // Channel 1 has no program change and counts as program 0, so it is chosen over program 1 on
    // channel 0.
    QTest::newRow("channel without program change counts as 0") << true << QList<int>{1, -1} << QStringList{"11 90 29 64"};
}

void TestMidiPianoExtractor::programChoice()
{
    QFETCH(bool, autoDetect);
    QFETCH(QList<int>, programs);
    QFETCH(QStringList, pianoNotes);
    QList<CMidiTrackEvent> track;
    for (int channel = 0; channel < programs.size(); ++channel) {
        if (programs[channel] >= 0)
            track << midiEvent(0, bytes({0xC0 | channel, programs[channel]}));
    }
    for (int channel = 0; channel < programs.size(); ++channel)
        track << midiEvent(10 + channel, bytes({0x90 | channel, 40 + channel, 0x64}));
    const Parts parts = extract({track}, autoDetect);
    QCOMPARE(parts.piano, pianoNotes);
}

void TestMidiPianoExtractor::programsCarryOverTracks()
{
    // Channel 2 is set to strings in the first track and plays in the second, so strings (48) win
    // over the flute (73) of channel 1; its program change then stays off both parts.
    const QList<CMidiTrackEvent> setup{
        midiEvent(0, bytes({0xC1, 48})),
        midiEvent(0, bytes({0xC0, 73})),
        midiEvent(10, bytes({0x90, 0x3C, 0x64})),
    };
    const QList<CMidiTrackEvent> notes{midiEvent(20, bytes({0x91, 0x40, 0x64}))};
    const Parts parts = extract({setup, notes}, true);
    QCOMPARE(parts.piano, QStringList{"20 90 40 64"});
    // Channel 0's program change to 73 = 0x49 and its note stay in the first of the other tracks,
    // and the second other track ends up empty.
    QCOMPARE(parts.other, (QList<QStringList>{{"0 c0 49", "10 90 3c 64"}, {}}));
}

void TestMidiPianoExtractor::onlyDrumNotes()
{
    const QList<CMidiTrackEvent> track{
        midiEvent(0, bytes({0xC0, 0x05})),
        midiEvent(0, bytes({0xB1, 0x40, 0x7F})),
        midiEvent(0, bytes({0xC9, 0x00})),
        midiEvent(10, bytes({0x99, 0x24, 0x64})),
        midiEvent(20, bytes({0x89, 0x24, 0x00})),
    };
    const Parts parts = extract({track}, true);
    // Only channel 9 plays, and none of its drum notes reach the piano part. Channel 1's sustain
    // pedal does, moved to channel 0, while the program changes and drum events stay in the other
    // part and count as 4 messages.
    QCOMPARE(parts.piano, QStringList{"0 b0 40 7f"});
    QCOMPARE(parts.other, QList<QStringList>{(QStringList{"0 c0 05", "0 c9 00", "10 99 24 64", "20 89 24 00"})});
    QCOMPARE(parts.otherMessages, 4);
}

void TestMidiPianoExtractor::programChanges()
{
    const QList<CMidiTrackEvent> track{
        midiEvent(0, bytes({0xC0, 0x00})),
        midiEvent(0, bytes({0x90, 0x3C, 0x64})),
        midiEvent(5, bytes({0xC0, 0x30})),
        midiEvent(10, bytes({0x90, 0x3E, 0x64})),
        midiEvent(15, bytes({0xC0, 0x00})),
        midiEvent(20, bytes({0x90, 0x40, 0x64})),
    };
    const Parts parts = extract({track}, false);
    // Channel 0 is piano only while its program is 0: the note at 10 follows program 48 = 0x30, so
    // it goes to the other part with that change, and the return to program 0 at 15 appears in
    // neither part.
    QCOMPARE(parts.piano, (QStringList{"0 90 3c 64", "20 90 40 64"}));
    QCOMPARE(parts.other, QList<QStringList>{(QStringList{"5 c0 30", "10 90 3e 64"})});
}

void TestMidiPianoExtractor::metaAndSysEx()
{
    const QByteArray tempo = bytes({0xFF, 0x51, 0x07, 0xA1, 0x20});
    const QList<CMidiTrackEvent> first{midiEvent(0, bytes({0xFF, 0x03, 'S', 'o', 'n', 'g'})), EndOfTrack};
    const QList<CMidiTrackEvent> second{
        midiEvent(0, bytes({0xFF, 0x03, 'S', 't', 'r'})),
        midiEvent(0, tempo),
        midiEvent(0, bytes({0xF0, 0x7E, 0xF7})),
        EndOfTrack,
    };
    const Parts parts = extract({first, second}, false);
    // The piano part takes the first track's Track Name, the tempo and the SysEx, plus a single
    // End of Track; the second track's name "Str" is left out.
    QCOMPARE(parts.piano, (QStringList{"0 ff 03 53 6f 6e 67", "0 ff 51 07 a1 20", "0 f0 7e f7", "2000 ff 2f"}));
    // Each source track is also kept whole in the other part.
    QCOMPARE(parts.other, (QList<QStringList>{describe(first), describe(second)}));
    QCOMPARE(parts.otherMessages, 0);
}

void TestMidiPianoExtractor::filter_data()
{
    QTest::addColumn<QByteArray>("event");
    QTest::addColumn<bool>("kept");

    // Notes pass only for keys 21 to 108, and the same limit applies to note-offs.
    QTest::newRow("key 20 below the keyboard") << bytes({0x90, 20, 0x64}) << false;
    QTest::newRow("key 21, the lowest A") << bytes({0x90, 21, 0x64}) << true;
    QTest::newRow("key 108, the top C") << bytes({0x90, 108, 0x64}) << true;
    QTest::newRow("key 109 above the keyboard") << bytes({0x90, 109, 0x64}) << false;
    QTest::newRow("note-off of key 20") << bytes({0x80, 20, 0x40}) << false;
    // Of the controllers tested, only 64 and 67 pass; volume 7 is dropped.
    QTest::newRow("volume controller 7") << bytes({0xB0, 7, 0x64}) << false;
    QTest::newRow("sustain pedal 64") << bytes({0xB0, 64, 0x7F}) << true;
    QTest::newRow("soft pedal 67") << bytes({0xB0, 67, 0x7F}) << true;
    QTest::newRow("pitch bend") << bytes({0xE0, 0x00, 0x40}) << true;
}

void TestMidiPianoExtractor::filter()
{
    QFETCH(QByteArray, event);
    QFETCH(bool, kept);
    const Parts parts = extract({{midiEvent(0, event)}}, false);
    QCOMPARE(parts.piano.size(), kept ? 1 : 0);
}

void TestMidiPianoExtractor::merge_data()
{
    QTest::addColumn<CMidiTrackList>("tracks");
    QTest::addColumn<QStringList>("piano");

    // The first track runs out at 10, and its End of Track is dropped. The one at 20, from the
    // track that lasts longest, ends the merged part.
    QTest::newRow("End of Track of the track that runs out is dropped")
        << CMidiTrackList{{midiEvent(0, bytes({0x90, 0x3C, 0x64})), midiEvent(10, bytes({0xFF, 0x2F}))},
                          {midiEvent(5, bytes({0x91, 0x40, 0x64})), midiEvent(20, bytes({0xFF, 0x2F}))}}
        << QStringList{"0 90 3c 64", "5 90 40 64", "20 ff 2f"};
    // The last event moved used to be dropped as if it were an End of Track: here the note-off,
    // and the note hung.
    QTest::newRow("track without End of Track keeps its last note-off")
        << CMidiTrackList{{midiEvent(0, bytes({0x90, 0x3C, 0x64})), midiEvent(10, bytes({0x80, 0x3C, 0x00}))},
                          {midiEvent(5, bytes({0x91, 0x40, 0x64})), midiEvent(50, bytes({0x81, 0x40, 0x00})),
                           midiEvent(60, bytes({0xFF, 0x2F}))}}
        << QStringList{"0 90 3c 64", "5 90 40 64", "10 80 3c 00", "50 80 40 00", "60 ff 2f"};
    // With equal times, events are taken in track order, and every channel becomes 0.
    QTest::newRow("equal times: first track first")
        << CMidiTrackList{{midiEvent(5, bytes({0x90, 0x3C, 0x64}))}, {midiEvent(5, bytes({0x91, 0x40, 0x64}))},
                          {midiEvent(5, bytes({0x92, 0x43, 0x64}))}}
        << QStringList{"5 90 3c 64", "5 90 40 64", "5 90 43 64"};
    // Both note-ons map to channel 0 key 60 at time 5, so the second is dropped, while both
    // note-offs are kept, at 7 and 9.
    QTest::newRow("same note-on on channels 1 and 2 is kept once")
        << CMidiTrackList{{midiEvent(5, bytes({0x90, 0x3C, 0x64})), midiEvent(9, bytes({0x80, 0x3C, 0x00}))},
                          {midiEvent(5, bytes({0x91, 0x3C, 0x64})), midiEvent(7, bytes({0x81, 0x3C, 0x00}))}}
        << QStringList{"5 90 3c 64", "7 80 3c 00", "9 80 3c 00"};
    // A timing clock used to lose its low four bits like a channel message and became F0, the
    // start of a SysEx, so the written piano part was misread from there on.
    QTest::newRow("system messages keep their status")
        << CMidiTrackList{{midiEvent(0, bytes({0x90, 0x3C, 0x64})), midiEvent(5, bytes({0xF8})),
                           midiEvent(6, bytes({0xF2, 0x10, 0x20}))}}
        << QStringList{"0 90 3c 64", "5 f8", "6 f2 10 20"};
}

void TestMidiPianoExtractor::merge()
{
    QFETCH(CMidiTrackList, tracks);
    QTEST(extract(tracks, false).piano, "piano");
}

void TestMidiPianoExtractor::deltaTimes()
{
    CMidiPianoExtractor extractor;
    // Channel 0's note events go to the piano part. Channel 1's program 48 and its note go to the
    // other part, since detection is not switched on here.
    extractor.setTracks({{midiEvent(480, bytes({0x90, 0x3C, 0x64})), midiEvent(500, bytes({0xC1, 0x30})),
                          midiEvent(960, bytes({0x80, 0x3C, 0x00})), midiEvent(1000, bytes({0x91, 0x3E, 0x64}))}});
    extractor.process();
    auto deltas = [](const CMidiTrackList &part) {
        QList<int> times;
        for (const CMidiTrackEvent &event : part.first())
            times << event.deltaTime();
        return times;
    };
    // Delta times are worked out again inside each part: 480 − 0 and 960 − 480 for the piano
    // events.
    QCOMPARE(deltas(extractor.pianoTracks()), (QList<int>{480, 480}));
    // For the other part, the events at 500 and 1000 give 500 − 0 and 1000 − 500.
    QCOMPARE(deltas(extractor.otherTracks()), (QList<int>{500, 500}));
}

void TestMidiPianoExtractor::noTracks()
{
    CMidiPianoExtractor extractor;
    extractor.setAutoDetect(true);
    extractor.process();
    // With no tracks set, the piano part has no track at all, unlike the single merged track
    // extract expects.
    QVERIFY(extractor.pianoTracks().isEmpty());
    QVERIFY(extractor.otherTracks().isEmpty());
    QCOMPARE(extractor.otherMidiEventCount(), 0);
}

QTEST_APPLESS_MAIN(TestMidiPianoExtractor)
#include "tst_midipianoextractor.moc"
