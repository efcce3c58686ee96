/*
 * Tests CMidiFileParser against Standard MIDI Files that the fixture builders assemble byte by
 * byte and write into a temporary directory. Each case builds a file, parses it with parse() or
 * readTitle(), and compares the result codes, the header fields, the titles, or the events that
 * fixture::describe renders as an absolute time followed by hex bytes. The failure and title cases
 * run both entry points on the same file, so the title-only reading is held to the same codes and
 * results as the full one. The emitTracks case attaches its signal spies after parsing, so the
 * counts cover only the replay of the stored tracks.
 */
#include "engine/midifile/midifileparser.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "tests/support/midievents.h"
#include "tests/support/smfbuilder.h"

using fixture::bytes;
using fixture::SmfTrack;

class TestMidiFileParser : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void events_data();
    void events();
    void timesAndTrackIndex();
    void header_data();
    void header();
    void failures_data();
    void failures();
    void cannotOpen_data();
    void cannotOpen();
    void title_data();
    void title();
    void emitTracks();
    void eventEquality();

private:
    QString write(const QByteArray &contents);
    QTemporaryDir m_dir;
};

void TestMidiFileParser::init()
{
    QVERIFY(m_dir.isValid());
}

QString TestMidiFileParser::write(const QByteArray &contents)
{
    // The file name comes from the current data tag with spaces made underscores, so each row
    // writes its own file; a failed write stops the run with qFatal because no later check could
    // mean anything.
    const QString path = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_') + ".mid");
    if (!fixture::writeFile(path, contents))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

void TestMidiFileParser::events_data()
{
    QTest::addColumn<QByteArray>("track");
    QTest::addColumn<QStringList>("expected");

    const QByteArray sysEx = fixture::sysEx29();
    // The file holds F0, a one-byte length of 28 and the remaining 28 bytes, but the parsed event
    // holds only the 29 bytes given, with the length field gone.
    QTest::newRow("SysEx of 29 bytes loses its length field")
        << SmfTrack().event(0, sysEx.left(1) + fixture::varLen(28) + sysEx.mid(1)).endOfTrack().bytes()
        << QStringList{"0 " + QString::fromLatin1(sysEx.toHex(' ')), "0 ff 2f"};
    // The second event carries only data bytes, so the parser reuses the 90 status; its delta of
    // 10 makes the absolute time 10, and the End of Track at delta 0 also lands at 10.
    QTest::newRow("running status repeats a note-on")
        << SmfTrack().event(0, bytes({0x90, 0x3C, 0x64})).event(10, bytes({0x3C, 0x00})).endOfTrack().bytes()
        << QStringList{"0 90 3c 64", "10 90 3c 00", "10 ff 2f"};
    QTest::newRow("running status repeats a program change")
        << SmfTrack().event(0, bytes({0xC0, 0x05})).event(0, bytes({0x06})).endOfTrack().bytes()
        << QStringList{"0 c0 05", "0 c0 06", "0 ff 2f"};
    // The tempo event is stored without its length byte 03. The lone 3C after it yields no event,
    // and the note-off at delta 5 is still read at time 5.
    QTest::newRow("data byte after a meta event makes nothing")
        << SmfTrack().event(0, bytes({0x90, 0x3C, 0x64}))
               .event(0, bytes({0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}))
               .event(0, bytes({0x3C}))
               .event(5, bytes({0x80, 0x3C, 0x00}))
               .endOfTrack().bytes()
        << QStringList{"0 90 3c 64", "0 ff 51 07 a1 20", "5 80 3c 00", "5 ff 2f"};
    // FF 80 gives no event, and parsing goes on so that the note-on after it is still read.
    QTest::newRow("meta type above 7F makes nothing")
        << SmfTrack().event(0, bytes({0xFF, 0x80})).event(0, bytes({0x90, 0x3C, 0x64})).endOfTrack().bytes()
        << QStringList{"0 90 3c 64", "0 ff 2f"};
    QTest::newRow("system common and real-time messages")
        << SmfTrack().event(0, bytes({0xF2, 0x01, 0x02})).event(0, bytes({0xF3, 0x05})).event(0, bytes({0xF8})).endOfTrack().bytes()
        << QStringList{"0 f2 01 02", "0 f3 05", "0 f8", "0 ff 2f"};
    QTest::newRow("pitch bend and channel pressure")
        << SmfTrack().event(0, bytes({0xE0, 0x00, 0x40})).event(0, bytes({0xD0, 0x10})).endOfTrack().bytes()
        << QStringList{"0 e0 00 40", "0 d0 10", "0 ff 2f"};
    // No End of Track is added when the chunk lacks one; the note-off keeps its absolute time of
    // 480.
    QTest::newRow("track missing its End of Track keeps its events")
        << SmfTrack().event(0, bytes({0x90, 0x3C, 0x64})).event(480, bytes({0x80, 0x3C, 0x00})).bytes()
        << QStringList{"0 90 3c 64", "480 80 3c 00"};
    // The SysEx length 2 covers 7E F7, the last two bytes of the file, and reaching the end
    // exactly still counts as success.
    QTest::newRow("SysEx reaching exactly the end of the file")
        << SmfTrack().event(0, bytes({0xF0, 0x02, 0x7E, 0xF7})).bytes()
        << QStringList{"0 f0 7e f7"};
}

void TestMidiFileParser::events()
{
    QFETCH(QByteArray, track);
    QFETCH(QStringList, expected);
    CMidiFileParser parser(write(fixture::smfFile(0, 480, QList<QByteArray>{track})));
    QCOMPARE(parser.parse(), 0);
    QCOMPARE(parser.tracks().size(), 1);
    QCOMPARE(fixture::describe(parser.tracks().first()), expected);
}

void TestMidiFileParser::timesAndTrackIndex()
{
    // endOfTrack takes the delta of the End of Track, here 20 after the note at 100, so that
    // event's absolute time is 120.
    const SmfTrack first = SmfTrack().event(100, bytes({0x90, 0x3C, 0x64})).endOfTrack(20);
    const SmfTrack second = SmfTrack().event(7, bytes({0x91, 0x40, 0x64})).endOfTrack(3);
    CMidiFileParser parser(write(fixture::smfFile(1, 480, QList<SmfTrack>{first, second})));
    QCOMPARE(parser.parse(), 0);
    const CMidiTrackList tracks = parser.tracks();
    QCOMPARE(tracks.size(), 2);
    QCOMPARE(fixture::describe(tracks[1]), (QStringList{"7 91 40 64", "10 ff 2f"}));
    // Index 1 is the End of Track: its delta stays 20 while time() accumulates the deltas, 100 +
    // 20 = 120.
    QCOMPARE(tracks[0][1].deltaTime(), 20);
    QCOMPARE(tracks[0][1].time(), 120);
    QCOMPARE(tracks[0][1].track(), 0);
    QCOMPARE(tracks[1][0].track(), 1);
    QCOMPARE(tracks[1][0].type(), int(CMidiTrackEvent::Message));
    QCOMPARE(tracks[1][1].type(), int(CMidiTrackEvent::Meta));
}

void TestMidiFileParser::header_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("trackCount");
    QTest::addColumn<int>("smpte");
    QTest::addColumn<int>("smpteFormat");
    QTest::addColumn<int>("division");

    const SmfTrack track = SmfTrack().event(0, bytes({0x90, 0x3C, 0x64})).endOfTrack();
    // A plain division reports smpte 0 and smpteFormat -1, with division holding the full value
    // 0x01E0 = 480.
    QTest::newRow("480 ticks per quarter note") << fixture::smfFile(0, 0x01E0, QList<SmfTrack>{track}) << 0 << 1 << 0 << -1 << 480;
    // 0xE728 splits into three values: the top bit 0x8000 = 32768 is reported by smpte(), the high
    // byte 0xE7 by smpteFormat(), and the low byte 0x28 = 40 by division().
    QTest::newRow("SMPTE 25 frames of 40 ticks") << fixture::smfFile(1, 0xE728, QList<SmfTrack>{track, track}) << 1 << 2 << 32768 << 0xE7 << 40;
    QByteArray longHeader = fixture::smfFile(2, 96, QList<SmfTrack>{track});
    // Byte 7 is the low byte of the four-byte header length, so the header now states 10 bytes
    // instead of 6.
    longHeader[7] = 10;
    // The four extra bytes go right after the six standard fields, at offset 14, so the track
    // chunk is found only if the parser skips by the stated length.
    longHeader.insert(14, bytes({0xAA, 0xBB, 0xCC, 0xDD}));
    QTest::newRow("header length 10 skips the extra bytes") << longHeader << 2 << 1 << 0 << -1 << 96;
}

void TestMidiFileParser::header()
{
    QFETCH(QByteArray, file);
    CMidiFileParser parser(write(file));
    QCOMPARE(parser.parse(), 0);
    QTEST(parser.format(), "format");
    QTEST(parser.trackCount(), "trackCount");
    QTEST(parser.smpte(), "smpte");
    QTEST(parser.smpteFormat(), "smpteFormat");
    QTEST(parser.division(), "division");
    // The last track is checked as well, so the header reading must leave the stream at the first
    // track chunk.
    QCOMPARE(fixture::describe(parser.tracks().last()), (QStringList{"0 90 3c 64", "0 ff 2f"}));
}

void TestMidiFileParser::failures_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("code");

    const SmfTrack track = SmfTrack().event(0, bytes({0x90, 0x3C, 0x64})).endOfTrack();
    const QByteArray valid = fixture::smfFile(1, 480, QList<SmfTrack>{track});
    auto withTrack = [](const QByteArray &events) { return fixture::smfFile(1, 480, QList<QByteArray>{events}); };

    QTest::newRow("empty file") << QByteArray() << 4;
    // Six bytes cut the four-byte header length field after its first two bytes.
    QTest::newRow("cut inside the header length") << valid.left(6) << 4;
    QTest::newRow("format 0 with two tracks") << fixture::smfFile(0, 480, QList<SmfTrack>{track, track}) << 4;
    QTest::newRow("format 3") << fixture::smfFile(3, 480, QList<SmfTrack>{track}) << 4;
    // A header length from the file used to be allocated and read as it stood.
    QTest::newRow("header length of 4 GiB") << QByteArray("MThd\xFF\xFF\xFF\xFF", 8) + valid.mid(8) << 5;
    // Twelve bytes hold the whole length field but only four of the six header data bytes it
    // announces.
    QTest::newRow("header data cut short") << valid.left(12) << 5;
    QTest::newRow("RIFF file") << QByteArray("RIFF") + valid.mid(4) << 5;
    // A length of 5 is rejected even though the bytes that follow could be read.
    QTest::newRow("header length 5") << QByteArray("MThd\0\0\0\5", 8) + valid.mid(8) << 5;
    // The complete valid file is followed by two bytes of a further chunk identifier.
    QTest::newRow("chunk identifier cut short") << valid + "MT" << 6;
    // A full MTrk identifier is followed by only two of its four length bytes.
    QTest::newRow("chunk length cut short") << valid + QByteArray("MTrk\0\0", 6) << 7;
    // A zero-length XFIH chunk comes after the first track, followed by a copy of that track chunk
    // taken from offset 14 of the valid file.
    QTest::newRow("chunk other than MTrk between tracks")
        << valid + QByteArray("XFIH\0\0\0\0", 8) + valid.mid(14) << 9;
    // The first track parses and supplies a name, yet failures() still expects an empty title, so
    // a later error must leave no title behind.
    QTest::newRow("Track Name in the first track, broken chunk after it")
        << fixture::smfFile(
               1, 480, QList<SmfTrack> { SmfTrack().event(0, QByteArray("\xFF\x03\x04Song", 7)).endOfTrack() }) +
            QByteArray("XFIH\0\0\0\0", 8)
        << 9;
    // The track chunk ends right after the F0 status, before any length byte.
    QTest::newRow("file ends where a SysEx length is due") << withTrack(bytes({0x00, 0xF0})) << 2;
    QTest::newRow("file ends where a meta length is due") << withTrack(bytes({0x00, 0xFF, 0x03})) << 2;
    // Delta times and lengths longer than four bytes used to overflow an int.
    QTest::newRow("five-byte delta time") << withTrack(bytes({0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 0x3C, 0x64})) << 2;
    // SysEx and meta lengths used to be allocated in full before the file was found short.
    QTest::newRow("SysEx length of 256 MiB") << withTrack(bytes({0x00, 0xF0, 0xFF, 0xFF, 0xFF, 0x7F, 0xF7})) << 4;
    // FF FF FF 7F is the largest four-byte variable-length number, 0x0FFFFFFF bytes, while the
    // file holds only one more byte.
    QTest::newRow("meta length of 256 MiB") << withTrack(bytes({0x00, 0xFF, 0x01, 0xFF, 0xFF, 0xFF, 0x7F, 0x41})) << 4;
    // The meta length 3 asks for three bytes, but only 41 and 42 remain.
    QTest::newRow("meta length one past the end of the file") << withTrack(bytes({0x00, 0xFF, 0x01, 0x03, 0x41, 0x42})) << 4;
}

void TestMidiFileParser::failures()
{
    QFETCH(QByteArray, file);
    QFETCH(int, code);
    const QString path = write(file);
    CMidiFileParser parser(path);
    QCOMPARE(parser.parse(), code);
    // The General MIDI list reads titles only: a file must fail there the same way, with no title.
    CMidiFileParser titleOnly(path);
    // The title-only reading must fail with the same code as parse() for every row.
    QCOMPARE(titleOnly.readTitle(), code);
    QCOMPARE(titleOnly.title(), QString());
}

void TestMidiFileParser::cannotOpen_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("missing file") << m_dir.filePath("missing.mid");
    QTest::newRow("directory") << m_dir.path();
}

void TestMidiFileParser::cannotOpen()
{
    QFETCH(QString, path);
    CMidiFileParser parser(path);
    QCOMPARE(parser.parse(), 1);
    // fileName() returns the path exactly as given, even when it could not be opened.
    QCOMPARE(parser.fileName(), path);
    QCOMPARE(CMidiFileParser(path).readTitle(), 1);
}

void TestMidiFileParser::title_data()
{
    QTest::addColumn<QList<QByteArray> >("tracks");
    QTest::addColumn<QString>("title");

    // The helper builds a Track Name meta event: FF 03, then the text length as a variable-length
    // number, then the raw text.
    auto name = [](const QByteArray &text) {
        return bytes({0xFF, 0x03}) + fixture::varLen(quint32(text.size())) + text;
    };
    QTest::newRow("no Track Name") << QList<QByteArray>{SmfTrack().endOfTrack().bytes()} << QString();
    // Both names sit in the first track, and the later one replaces the earlier.
    QTest::newRow("last Track Name of the first track wins")
        << QList<QByteArray>{SmfTrack().event(0, name("Draft")).event(0, name("Moonlight")).endOfTrack().bytes()}
        << QStringLiteral("Moonlight");
    QTest::newRow("Track Name of the second track does not count")
        << QList<QByteArray>{SmfTrack().event(0, name("Song")).endOfTrack().bytes(), SmfTrack().event(0, name("Strings")).endOfTrack().bytes()}
        << QStringLiteral("Song");
    // Bytes after the first zero byte are dropped, so the title is the five letters before it.
    QTest::newRow("text ends at a zero byte")
        << QList<QByteArray>{SmfTrack().event(0, name(QByteArray("Etude\0junk", 10))).endOfTrack().bytes()} << QStringLiteral("Etude");
    QTest::newRow("leading zero byte gives an empty title")
        << QList<QByteArray>{SmfTrack().event(0, name(QByteArray("\0Etude", 6))).endOfTrack().bytes()} << QString();
    // The title alone still walks every kind of event before it, as the full reading does.
    const QByteArray sysEx = fixture::sysEx29();
    QTest::newRow("Track Name after running status, SysEx and meta events")
        << QList<QByteArray>{SmfTrack()
                                 .event(0, bytes({0x90, 0x3C, 0x64}))
                                 .event(10, bytes({0x3C, 0x00}))
                                 .event(0, sysEx.left(1) + fixture::varLen(28) + sysEx.mid(1))
                                 .event(0, bytes({0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}))
                                 .event(5, name("Late Title"))
                                 .endOfTrack()
                                 .bytes()}
        << QStringLiteral("Late Title");
    // The single byte E9 becomes U+00E9, so the text is read as Latin-1, not UTF-8.
    QTest::newRow("text is Latin-1")
        << QList<QByteArray>{SmfTrack().event(0, name("Caf\xE9")).endOfTrack().bytes()} << QString::fromUtf8("Caf\u00e9");
}

void TestMidiFileParser::title()
{
    QFETCH(QList<QByteArray>, tracks);
    const QString path = write(fixture::smfFile(1, 480, tracks));
    CMidiFileParser parser(path);
    QCOMPARE(parser.parse(), 0);
    QTEST(parser.title(), "title");
    CMidiFileParser titleOnly(path);
    QCOMPARE(titleOnly.readTitle(), 0);
    QTEST(titleOnly.title(), "title");
    // readTitle() stores no events, so tracks() stays empty while title() matches the result of
    // the full reading.
    QVERIFY(titleOnly.tracks().isEmpty());
}

void TestMidiFileParser::emitTracks()
{
    const SmfTrack first = SmfTrack()
                               .event(0, bytes({0xF0, 0x01, 0xF7}))
                               .event(0, bytes({0x90, 0x3C, 0x64}))
                               .event(10, bytes({0x80, 0x3C, 0x00}))
                               .endOfTrack();
    const SmfTrack second = SmfTrack().event(0, bytes({0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20})).endOfTrack();
    CMidiFileParser parser(write(fixture::smfFile(1, 480, QList<SmfTrack>{first, second})));
    QCOMPARE(parser.parse(), 0);
    QSignalSpy starts(&parser, &CMidiFileParser::startOfTrack);
    QSignalSpy ends(&parser, &CMidiFileParser::endOfTrack);
    QSignalSpy messages(&parser, &CMidiFileParser::newMidiEvent);
    QSignalSpy metas(&parser, &CMidiFileParser::newMetaEvent);
    QSignalSpy sysExes(&parser, &CMidiFileParser::newSysExEvent);
    // emitTracks() replays the tracks already parsed; it does not read the file again.
    QCOMPARE(parser.emitTracks(), 0);
    QCOMPARE(starts.count(), 2);
    QCOMPARE(ends.count(), 2);
    QCOMPARE(messages.count(), 2);
    // Three meta signals are expected: the first track's End of Track, then the second track's
    // tempo and its End of Track. The SysEx goes to its own signal and is not counted here.
    QCOMPARE(metas.count(), 3);
    QCOMPARE(sysExes.count(), 1);
    // The last meta signal is the second track's End of Track, and its payload keeps track index
    // 1.
    QCOMPARE(metas.last().first().value<CMidiTrackEvent>().track(), 1);
}

void TestMidiFileParser::eventEquality()
{
    const CMidiTrackEvent fresh;
    // A default-constructed event has type New and empty data.
    QCOMPARE(fresh.type(), int(CMidiTrackEvent::New));
    QVERIFY(fresh.data().isEmpty());

    CMidiTrackEvent a = fixture::midiEvent(480, bytes({0x90, 0x3C, 0x64}));
    CMidiTrackEvent b = a;
    b.setDeltaTime(17);
    b.setTrack(3);
    // Equality ignores the delta time and the track index, so these two events still compare
    // equal.
    QVERIFY(a == b);
    // A different absolute time makes the events unequal, as do a different type or different data
    // below.
    b.setTime(481);
    QVERIFY(a != b);
    b = a;
    b.setType(CMidiTrackEvent::SysEx);
    QVERIFY(a != b);
    b = a;
    // data() gives write access, so changing the velocity byte of the copy leaves a unequal to b.
    b.data()[2] = 0x65;
    QVERIFY(a != b);
}

QTEST_GUILESS_MAIN(TestMidiFileParser)
#include "tst_midifileparser.moc"
