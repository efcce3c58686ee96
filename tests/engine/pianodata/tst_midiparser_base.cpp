/*
 * Tests CMIDIParser_base through Recorder, a subclass that logs every handler call with its bytes
 * and sample time and queues each event. Track bytes are fed one at a time in file mode, and the
 * log and the non-zero parseByte() results are compared with rows of worked sample times. Further
 * tests cover the plain stream, the queue's order and copies, the tempo map lookup, the song's
 * length and random bytes.
 */
#include "engine/pianodata/midiparser_base.h"

#include <QTest>

#include <memory>
#include <random>

#include "tests/support/smfbuilder.h"

using fixture::bytes;
using fixture::tempoEvent;

namespace {

// Records every completed message as "handler:hex bytes@sampleTime" (meta events as their type)
// and queues each one, as the signal generator does.
class Recorder : public CMIDIParser_base
{
public:
    // One entry per handler call, in call order.
    QStringList seen;

    void note(const char *handler, CMIDIEventRecord &event)
    {
        // length counts the bytes after the status, so length + 1 takes the whole message: a note
        // on of length 2 logs "903c64".
        const QByteArray data(reinterpret_cast<const char *>(event.bytes), event.length + 1);
        seen << QStringLiteral("%1:%2@%3").arg(handler, QString::fromLatin1(data.toHex())).arg(event.sampleTime);
        // Each message is also queued at its own sample time, so parsing exercises the queue
        // alongside the handlers.
        pushEvent(event.sampleTime, new CMIDIEventRecord(event));
    }

    using CMIDIParser_base::tempoMap;
    using CMIDIParser_base::ticksToSamples;

protected:
    void onChannelPressure(CMIDIEventRecord &e) override { note("pressure", e); }
    void onProgramChange(CMIDIEventRecord &e) override { note("program", e); }
    void onPitchBend(CMIDIEventRecord &e) override { note("bend", e); }
    void onControlChange(CMIDIEventRecord &e) override { note("control", e); }
    void onPolyPressure(CMIDIEventRecord &e) override { note("poly", e); }
    void onNoteOn(CMIDIEventRecord &e) override { note("on", e); }
    void onNoteOff(CMIDIEventRecord &e) override { note("off", e); }
    void onSysEx(CMIDIEventRecord &e) override { note("sysex", e); }
    void onMetaEvent(CMIDIEventRecord &e) override
    {
        // bytes[1] is the meta type, written as two hex digits; meta events are logged but not
        // queued.
        seen << QStringLiteral("meta:%1").arg(e.bytes[1], 2, 16, QLatin1Char('0'));
    }
};

} // namespace

class TestMidiParserBase : public QObject
{
    Q_OBJECT
private slots:
    void parsesTrackData_data();
    void parsesTrackData();
    void plainStreamIgnoresMetaStatus();
    void equalTimesLeaveInPushOrder();
    void queuedEventKeepsItsFields_data();
    void queuedEventKeepsItsFields();
    void newestTempoEntryBelowWins();
    void songLastsAsAPlayerTimesIt_data();
    void songLastsAsAPlayerTimesIt();
    void hostileBytesStayInBounds();
};

// The times follow from a default tempo of 500000 microseconds a beat at 44100 samples a second,
// 22050 a beat, so at division 480 one tick is 45.9375 samples. Results are 1 after a channel
// message or SysEx, 4 after Set Tempo, 3 after end of track, 2 after text, 9 after other meta
// events and -1 for a dropped message.
void TestMidiParserBase::parsesTrackData_data()
{
    QTest::addColumn<int>("division");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("seen");
    QTest::addColumn<QList<int>>("results"); // the non-zero results in order

    const QByteArray noteOn = bytes({0x90, 0x3C, 0x64});
    // The variable-length delta 0x81 0x00 is 128 ticks, and 128 × 45.9375 = 5880.
    QTest::newRow("delta of 128 ticks before a note")
            << 480 << bytes({0x81, 0x00}) + noteOn << QStringList {"on:903c64@5880"} << QList<int> {1};
    QTest::newRow("running status")
            << 480 << bytes({0x00}) + noteOn + bytes({0x00, 0x3C, 0x00})
            << QStringList {"on:903c64@0", "on:903c00@0"} << QList<int> {1, 1};
    // 0x83 0x60 is 480 ticks: 22050 samples at the first tempo plus 11025 at 250000 gives 33075.
    QTest::newRow("tempo change halfway")
            << 480 << bytes({0x83, 0x60}) + tempoEvent(250000) + bytes({0x83, 0x60}) + noteOn
            << QStringList {"meta:51", "on:903c64@33075"} << QList<int> {4, 1};
    QTest::newRow("two tempo events at one tick, the last wins")
            << 480 << bytes({0x83, 0x60}) + tempoEvent(1000000) + bytes({0x00}) + tempoEvent(250000) + bytes({0x83, 0x60}) + noteOn
            << QStringList {"meta:51", "meta:51", "on:903c64@33075"} << QList<int> {4, 4, 1};
    // After the end marker, type 2F, the next track starts again from tick 0, and its 480 ticks
    // take the 250000 tempo already read, 11025 samples.
    QTest::newRow("second track timed from zero with the first track's tempo")
            << 480 << bytes({0x00}) + tempoEvent(250000) + bytes({0x83, 0x60, 0xFF, 0x2F, 0x00, 0x83, 0x60}) + noteOn
            << QStringList {"meta:51", "meta:2f", "on:903c64@11025"} << QList<int> {4, 3, 1};
    // The text length 0x81 0x48 is 200, so all 200 letters are passed over before the delta that
    // follows.
    QTest::newRow("text of 200 bytes, then a delta time")
            << 480 << bytes({0x00, 0xFF, 0x01, 0x81, 0x48}) + QByteArray(200, 'a') + bytes({0x81, 0x00}) + noteOn
            << QStringList {"meta:01", "on:903c64@5880"} << QList<int> {2, 1};
    // The data bytes FF 00 must be read as data, not as a new status; the delta 0x81 0xFF 0x7F is
    // 32767 ticks, and 32767 × 45.9375 = 1505234.06.
    QTest::newRow("key signature holding FF, long delta")
            << 480 << bytes({0x00, 0xFF, 0x59, 0x02, 0xFF, 0x00, 0x81, 0xFF, 0x7F}) + noteOn
            << QStringList {"meta:59", "on:903c64@1505234"} << QList<int> {9, 1};
    QTest::newRow("8 ticks round to 367 in extended precision (368 in double)")
            << 480 << bytes({0x08}) + noteOn << QStringList {"on:903c64@367"} << QList<int> {1};
    // At division 64 and one second a beat, 8 ticks are 5512.5 samples and 24 ticks (0x18) are
    // 16537.5; each half goes to the even neighbour, 5512 and 16538.
    QTest::newRow("exact half rounds down to even")
            << 64 << bytes({0x00}) + tempoEvent(1000000) + bytes({0x08}) + noteOn
            << QStringList {"meta:51", "on:903c64@5512"} << QList<int> {4, 1};
    QTest::newRow("exact half rounds up to even")
            << 64 << bytes({0x00}) + tempoEvent(1000000) + bytes({0x18}) + noteOn
            << QStringList {"meta:51", "on:903c64@16538"} << QList<int> {4, 1};
    QTest::newRow("channel messages of two and three bytes")
            << 480 << bytes({0x00, 0xC0, 0x05, 0x00, 0x80, 0x3C, 0x40, 0x00, 0xB0, 0x40, 0x7F})
            << QStringList {"program:c005@0", "off:803c40@0", "control:b0407f@0"} << QList<int> {1, 1, 1};
    // The logged SysEx is F0 followed by the data through F7, without the length byte the file
    // puts after F0.
    QTest::newRow("SysEx loses its length byte")
            << 480 << bytes({0x00, 0xF0, 0x03, 0x43, 0x12, 0x00, 0xF7, 0x00}) + noteOn
            << QStringList {"sysex:f0431200f7@0", "on:903c64@0"} << QList<int> {1, 1};

    const QByteArray title = bytes({0x00, 0xF0, 0x00, 0x00, 0x2A, 0x00, 0x01, 0x01});
    // 29 counts F0, the six bytes after it, 21 letters and F7; one more letter makes 30, and the
    // message is dropped with result -1.
    QTest::newRow("title SysEx of 29 bytes is passed")
            << 480 << title + QByteArray(21, 'T') + bytes({0xF7})
            << QStringList {"sysex:f000002a000101" + QString(QByteArray(21, 'T').toHex()) + "f7@0"} << QList<int> {1};
    QTest::newRow("title SysEx of 30 bytes is dropped")
            << 480 << title + QByteArray(22, 'T') + bytes({0xF7}) << QStringList {} << QList<int> {-1};
    // What is logged begins at the E9 byte, the first above 0x7F; the letters before it are not
    // logged.
    QTest::newRow("title with a Latin-1 letter is broken at it")
            << 480 << title + QByteArray("Caf") + bytes({0xE9, 0xF7})
            << QStringList {"sysex:e9f7@0"} << QList<int> {1};

    // Track 1 puts tempo entries at ticks 0 and 960; track 2, timed from zero again, one at 480,
    // which is newer than the entry at 960 and so times the notes at 720 and at 1200 alike.
    QTest::newRow("tempo of a later track wins over an older entry of higher tick")
            << 480 << bytes({0x00}) + tempoEvent(250000) + bytes({0x87, 0x40}) + tempoEvent(1000000)
                    + bytes({0x00, 0xFF, 0x2F, 0x00, 0x83, 0x60}) + tempoEvent(2000000) + bytes({0x81, 0x70}) + noteOn
                    + bytes({0x83, 0x60, 0x3E, 0x64})
            << QStringList {"meta:51", "meta:51", "meta:2f", "meta:51", "on:903c64@55125", "on:903e64@143325"}
            << QList<int> {4, 4, 3, 4, 1, 1};

    // A tempo of the wrong length or of zero used to be read from whatever the buffer held.
    QTest::newRow("Set Tempo with two data bytes changes nothing")
            << 480 << bytes({0x00, 0xFF, 0x51, 0x02, 0x03, 0xD0, 0x83, 0x60}) + noteOn
            << QStringList {"meta:51", "on:903c64@22050"} << QList<int> {4, 1};
    // As in the row before, the default tempo stays, so the note 480 ticks on falls at 22050.
    QTest::newRow("Set Tempo of zero changes nothing")
            << 480 << bytes({0x00}) + tempoEvent(0) + bytes({0x83, 0x60}) + noteOn
            << QStringList {"meta:51", "on:903c64@22050"} << QList<int> {4, 1};

    // Messages longer than the buffer used to wrap the byte counter and overwrite their own start.
    QTest::newRow("SysEx longer than the buffer is skipped")
            << 480 << bytes({0x00, 0xF0, 0x7F}) + QByteArray(600, '\x01') + bytes({0xF7, 0x00}) + noteOn
            << QStringList {"on:903c64@0"} << QList<int> {1};
    // The length 0x85 0x00 is 640; all 640 bytes are consumed, so the delta and note after them
    // parse as usual.
    QTest::newRow("meta event longer than the buffer is read to its end")
            << 480 << bytes({0x00, 0xFF, 0x7F, 0x85, 0x00}) + QByteArray(640, '\x01') + bytes({0x00}) + noteOn
            << QStringList {"meta:7f", "on:903c64@0"} << QList<int> {9, 1};
}

void TestMidiParserBase::parsesTrackData()
{
    QFETCH(int, division);
    QFETCH(QByteArray, input);
    QFETCH(QStringList, seen);
    QFETCH(QList<int>, results);

    Recorder parser;
    // File mode makes the parser read delta times and FF meta events between messages.
    parser.setFileMode(true);
    parser.setDivision(division);
    QList<int> got;
    for (char c : input) {
        // The time passed is 0 throughout; sample times come from the delta ticks alone.
        const int result = parser.parseByte(uint8_t(c), 0);
        if (result)
            got << result;
    }
    QCOMPARE(parser.seen, seen);
    QCOMPARE(got, results);
}

// Outside file mode 0xFF starts no meta event and is passed over, and the running status 0x90
// carries on to 3E 64; each message takes the time handed to parseByte, here 77.
void TestMidiParserBase::plainStreamIgnoresMetaStatus()
{
    Recorder parser;
    for (int b : {0x90, 0x3C, 0x64, 0xFF, 0x3E, 0x64})
        parser.parseByte(uint8_t(b), 77);
    QCOMPARE(parser.seen, (QStringList {"on:903c64@77", "on:903e64@77"}));
}

void TestMidiParserBase::equalTimesLeaveInPushOrder()
{
    Recorder parser;
    auto event = [](int tag) {
        auto *e = new CMIDIEventRecord;
        e->bytes[0] = uint8_t(tag);
        return e;
    };
    // At times 10, 10, 5 and 10 the order out is 3, 1, 2, 4: earliest time first, and among equal
    // times the order of pushing.
    parser.pushEvent(10, event(1));
    parser.pushEvent(10, event(2));
    parser.pushEvent(5, event(3));
    parser.pushEvent(10, event(4));
    QList<int> order;
    CMIDIEventRecord *out = nullptr;
    // popEvent hands each event back for the caller to delete, and sets out to null once the queue
    // is empty, which ends the loop.
    for (parser.popEvent(&out); out; parser.popEvent(&out)) {
        order << out->bytes[0];
        delete out;
    }
    QCOMPARE(order, (QList<int> {3, 1, 2, 4}));
    QCOMPARE(out, static_cast<CMIDIEventRecord *>(nullptr));
}

void TestMidiParserBase::queuedEventKeepsItsFields_data()
{
    QTest::addColumn<int>("length");
    QTest::newRow("two-byte channel message") << 1;
    QTest::newRow("note") << 2;
    QTest::newRow("end marker") << 3;
    QTest::newRow("nine-byte SysEx") << 8;
    QTest::newRow("title SysEx") << 28;
    // BufferSize - 1 is the largest length, since length + 1 bytes must fit in the buffer.
    QTest::newRow("SysEx filling the buffer") << CMIDIEventRecord::BufferSize - 1;
}

// The queue used to keep every event in a whole 512-byte record; it now keeps the bytes up to the
// last one, and what comes back must still be the event that went in.
void TestMidiParserBase::queuedEventKeepsItsFields()
{
    QFETCH(int, length);

    CMIDIEventRecord event;
    event.tempo = 612345;
    event.division = 96;
    event.sampleTime = 0x123456789ull;
    event.deltaTicks = 77;
    event.ticks = 4000;
    event.length = length;
    event.metaLength = 5;
    // i * 7 + 1 wraps in uint8_t and writes every byte of the buffer, so bytes past length + 1
    // coming back zero show they were not carried through the queue.
    for (int i = 0; i < CMIDIEventRecord::BufferSize; ++i)
        event.bytes[i] = uint8_t(i * 7 + 1);

    Recorder parser;
    // Pushed at 42 and then 41, so each round pops a separately queued copy, the one at 41 first.
    parser.pushEvent(42, new CMIDIEventRecord(event));
    parser.pushEvent(41, new CMIDIEventRecord(event));
    for (int round = 0; round < 2; ++round) {
        CMIDIEventRecord *out = nullptr;
        parser.popEvent(&out);
        QVERIFY(out);
        const std::unique_ptr<CMIDIEventRecord> popped(out);
        QCOMPARE(popped->tempo, event.tempo);
        QCOMPARE(popped->division, event.division);
        QCOMPARE(popped->sampleTime, event.sampleTime);
        QCOMPARE(popped->deltaTicks, event.deltaTicks);
        QCOMPARE(popped->ticks, event.ticks);
        QCOMPARE(popped->length, event.length);
        QCOMPARE(popped->metaLength, event.metaLength);
        const QByteArray kept(reinterpret_cast<const char *>(popped->bytes), length + 1);
        QCOMPARE(kept, QByteArray(reinterpret_cast<const char *>(event.bytes), length + 1));
        const QByteArray after(reinterpret_cast<const char *>(popped->bytes) + length + 1,
                               CMIDIEventRecord::BufferSize - length - 1);
        QCOMPARE(after, QByteArray(CMIDIEventRecord::BufferSize - length - 1, '\0'));
    }
}

// The tempo map used to be scanned from its end for every event, which took seconds for a file
// with a tempo change on every beat; the search must still pick the entry the scan picked.
void TestMidiParserBase::newestTempoEntryBelowWins()
{
    // Entries of tempo 0 add nothing to their own sample time, so the sample time of a conversion
    // names the entry it used.
    Recorder parser;
    parser.tempoMap.front().tempo = 0;
    std::mt19937 random(11);
    for (int step = 0; step < 3000; ++step) {
        if (random() % 3 == 0) {
            const uint32_t tick = random() % 4 == 0 ? uint32_t(random()) : random() % 200;
            // Each new entry has tempo 0, its own index as sample time, and a tick mostly under
            // 200 but sometimes any 32-bit value, so ticks repeat and go down as well as up.
            parser.tempoMap.push_back(CMIDITempoEntry {0, uint64_t(parser.tempoMap.size()), tick});
        }
        // Asked ticks are mostly under 210, just past the entries' usual range, with some full
        // 32-bit values.
        const uint32_t ticks = random() % 5 == 0 ? uint32_t(random()) : random() % 210;
        uint64_t expected = 0;
        // The reference scan goes from the newest entry back and takes the first whose tick is
        // strictly below the asked ticks, so newness wins over tick: with entries at ticks 50 then
        // 30, asking 100 uses the one at 30. If none is below, the expected value stays 0.
        for (size_t i = parser.tempoMap.size(); i-- > 0;) {
            if (parser.tempoMap[i].tick < ticks) {
                expected = parser.tempoMap[i].sampleTime;
                break;
            }
        }
        QCOMPARE(parser.ticksToSamples(ticks), expected);
    }
}

// In the second row the first track ends at tick 960 while a second track sets 250000 at tick 480,
// so the song lasts 22050 + 11025 = 33075. The last row is 0x0FFFFFFF ticks at 16777215
// microseconds each, about 4.5 × 10^9 seconds, far past 2^32 samples.
void TestMidiParserBase::songLastsAsAPlayerTimesIt_data()
{
    QTest::addColumn<int>("division");
    QTest::addColumn<QByteArrayList>("tracks");
    QTest::addColumn<quint64>("samples");
    using fixture::SmfTrack;
    // 960 ticks at 480 a beat and half a second a beat make one second, 44100 samples.
    QTest::newRow("two beats at the default tempo")
        << 480 << QByteArrayList { SmfTrack().endOfTrack(960).bytes() } << quint64(44100);
    // The events' own times know only the tempo read before them.
    QTest::newRow("a later track's tempo change times the track before")
        << 480
        << QByteArrayList { SmfTrack().endOfTrack(960).bytes(),
               SmfTrack().event(480, tempoEvent(250000)).endOfTrack().bytes() }
        << quint64(33075);
    // Tempos of 1 and then 1000000 on tick 0: 480 ticks at one second a beat give 44100, so the
    // later change alone counts.
    QTest::newRow("of two changes on one tick the later stays")
        << 480
        << QByteArrayList { SmfTrack().event(0, tempoEvent(1)).event(0, tempoEvent(1000000)).endOfTrack(480).bytes() }
        << quint64(44100);
    // The events' own times wrap at 32 bits of samples, the song's length does not.
    QTest::newRow("the slowest tempo at one tick a beat, held for 2^28 ticks")
        << 1 << QByteArrayList { SmfTrack().event(0, tempoEvent(0xFFFFFF)).endOfTrack(0x0FFFFFFF).bytes() }
        << quint64(198608730989160);
}

void TestMidiParserBase::songLastsAsAPlayerTimesIt()
{
    QFETCH(int, division);
    QFETCH(QByteArrayList, tracks);
    QFETCH(quint64, samples);
    Recorder parser;
    parser.setFileMode(true);
    parser.setDivision(division);
    for (const QByteArray &track : tracks) {
        for (char c : track)
            parser.parseByte(uint8_t(c), 0);
    }
    // songSamples() is read only once every track is parsed, when the whole tempo map is known.
    QCOMPARE(quint64(parser.songSamples()), samples);
}

void TestMidiParserBase::hostileBytesStayInBounds()
{
    // Random bytes, with runs of continuation bytes and FF, must never leave the buffers.
    std::mt19937 random(7);
    // Both modes run, since file mode reads delta times and meta lengths that plain mode does not.
    for (bool fileMode : {true, false}) {
        Recorder parser;
        parser.setFileMode(fileMode);
        for (int i = 0; i < 200000; ++i) {
            const uint32_t r = random();
            // About one byte in four is 0xFF, about three in sixteen have the top bit set, which
            // keeps a variable-length number going, and the rest are any byte.
            const uint8_t b = (r & 0x300) == 0 ? 0xFF : (r & 0xC00) == 0 ? 0x80 | (r & 0x7F) : uint8_t(r);
            parser.parseByte(b, i);
        }
        // Among the noise the parser must still recognise some messages.
        QVERIFY(!parser.seen.isEmpty());
    }
}

QTEST_APPLESS_MAIN(TestMidiParserBase)
#include "tst_midiparser_base.moc"
