/*
 * Tests CMidiFileWriter by writing track lists to a temporary file and checking the raw bytes: the
 * header layout, the format chosen from the track count, the variable-length delta times, and the
 * length fields added back to SysEx and meta events. A round trip parses fixture files, writes
 * them again with the parser's header fields, and expects the same bytes and the same events. The
 * failure cases check the result codes for an unwritable path, a full device and delta times too
 * large for four bytes.
 */
#include "engine/midifile/midifilewriter.h"

#include <QTemporaryDir>
#include <QTest>

#include "engine/midifile/midifileparser.h"
#include "tests/support/midievents.h"
#include "tests/support/smfbuilder.h"

using fixture::bytes;
using fixture::midiEvent;
using fixture::SmfTrack;

class TestMidiFileWriter : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void format_data();
    void format();
    void eventBytes_data();
    void eventBytes();
    void roundTrip_data();
    void roundTrip();
    void failures_data();
    void failures();
    void deltaTimeBeyondFile_data();
    void deltaTimeBeyondFile();

private:
    QByteArray writeAndRead(const CMidiTrackList &tracks);
    QTemporaryDir m_dir;
};

void TestMidiFileWriter::init()
{
    QVERIFY(m_dir.isValid());
}

QByteArray TestMidiFileWriter::writeAndRead(const CMidiTrackList &tracks)
{
    const QString path = m_dir.filePath("out.mid");
    CMidiFileWriter writer(path);
    writer.setDivision(480);
    // An empty array on failure makes the byte comparisons in the callers fail instead of reading
    // a stale file.
    if (writer.write(tracks) != 0)
        return QByteArray();
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void TestMidiFileWriter::format_data()
{
    QTest::addColumn<int>("trackCount");
    QTest::addColumn<QByteArray>("formatAndCount");
    // Zero tracks give format 1 here, while exactly one track gives format 0.
    QTest::newRow("no tracks: format 1") << 0 << bytes({0, 1, 0, 0});
    QTest::newRow("one track: format 0") << 1 << bytes({0, 0, 0, 1});
    QTest::newRow("three tracks: format 1") << 3 << bytes({0, 1, 0, 3});
}

void TestMidiFileWriter::format()
{
    QFETCH(int, trackCount);
    QFETCH(QByteArray, formatAndCount);
    // Every track holds only an End of Track event at time 0.
    const CMidiTrackList tracks(trackCount, QList<CMidiTrackEvent>{midiEvent(0, bytes({0xFF, 0x2F}))});
    const QByteArray file = writeAndRead(tracks);
    QCOMPARE(file.left(8), QByteArray("MThd\0\0\0\6", 8));
    QCOMPARE(file.mid(8, 4), formatAndCount);
    QCOMPARE(file.mid(12, 2), bytes({0x01, 0xE0}));
    // The header takes 14 bytes, and each track 12: eight for MTrk and its length, four for 00 FF
    // 2F 00. Three tracks give 14 + 36 = 50.
    QCOMPARE(file.size(), 14 + trackCount * 12);
}

void TestMidiFileWriter::eventBytes_data()
{
    QTest::addColumn<int>("deltaTime");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("written");

    const QByteArray noteOn = bytes({0x90, 0x3C, 0x64});
    QTest::newRow("delta 0") << 0 << noteOn << bytes({0x00}) + noteOn;
    QTest::newRow("delta 127") << 127 << noteOn << bytes({0x7F}) + noteOn;
    // 128 needs two seven-bit groups: 1 with the continuation bit set, giving 81, then 00.
    QTest::newRow("delta 128") << 128 << noteOn << bytes({0x81, 0x00}) + noteOn;
    // 300 = 2 × 128 + 44, so the bytes are 80|2 = 82, then 44 = 2C.
    QTest::newRow("delta 300") << 300 << noteOn << bytes({0x82, 0x2C}) + noteOn;
    // 20000 = 1 × 16384 + 28 × 128 + 32, which gives 81, then 80|28 = 9C, then 32 = 20.
    QTest::newRow("delta 20000") << 20000 << noteOn << bytes({0x81, 0x9C, 0x20}) + noteOn;
    // 0x0FFFFFFF uses all 28 bits that four bytes can carry.
    QTest::newRow("delta 0FFFFFFF, the longest") << 0x0FFFFFFF << noteOn << bytes({0xFF, 0xFF, 0xFF, 0x7F}) + noteOn;

    const QByteArray sysEx = fixture::sysEx29();
    // The stored 29 bytes start with F0, so the writer puts the length 28 = 1C right after the
    // status and writes the remaining 28 bytes.
    QTest::newRow("SysEx of 29 bytes gets its length back") << 0 << sysEx << bytes({0x00, 0xF0, 0x1C}) + sysEx.mid(1);
    QTest::newRow("End of Track gets length 0") << 0 << bytes({0xFF, 0x2F}) << bytes({0x00, 0xFF, 0x2F, 0x00});
    // The stored meta event lacks its length, and the writer inserts 03 after the type byte for
    // the three tempo bytes.
    QTest::newRow("tempo gets length 3") << 0 << bytes({0xFF, 0x51, 0x07, 0xA1, 0x20})
                                         << bytes({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20});
}

void TestMidiFileWriter::eventBytes()
{
    QFETCH(int, deltaTime);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, written);
    CMidiTrackEvent event = midiEvent(deltaTime, data);
    // The delta time is set explicitly because the writer writes deltaTime(), not a value worked
    // out from the time.
    event.setDeltaTime(deltaTime);
    const QByteArray file = writeAndRead(CMidiTrackList{{event}});
    QCOMPARE(file.mid(14, 4), QByteArray("MTrk"));
    // The chunk length is the byte count of the events as a big-endian 32-bit number; four bytes,
    // for example, give 00 00 00 04.
    QCOMPARE(file.mid(18, 4), QByteArray::fromHex(QByteArray::number(written.size(), 16).rightJustified(8, '0')));
    QCOMPARE(file.mid(22), written);
}

void TestMidiFileWriter::roundTrip_data()
{
    QTest::addColumn<QByteArray>("source");

    const SmfTrack conductor = SmfTrack()
                                   .event(0, bytes({0xFF, 0x03, 0x04, 'S', 'o', 'n', 'g'}))
                                   .event(0, bytes({0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}))
                                   .endOfTrack(1920);
    const SmfTrack piano = SmfTrack()
                               .event(0, bytes({0xC0, 0x00}))
                               .event(0, bytes({0xF0, 0x03, 0x7E, 0x7F, 0xF7}))
                               .event(0, bytes({0x90, 0x3C, 0x64}))
                               .event(20000, bytes({0x80, 0x3C, 0x40}))
                               .event(5, bytes({0xB0, 0x40, 0x7F}))
                               .endOfTrack();
    const SmfTrack strings = SmfTrack().event(128, bytes({0x91, 0x40, 0x50})).event(127, bytes({0xE1, 0x00, 0x40})).endOfTrack();
    QTest::newRow("three tracks, 480 ticks per quarter note")
        << fixture::smfFile(1, 0x01E0, QList<SmfTrack>{conductor, piano, strings});
    QTest::newRow("one track, SMPTE 25 frames of 40 ticks") << fixture::smfFile(0, 0xE728, QList<SmfTrack>{piano});
}

void TestMidiFileWriter::roundTrip()
{
    QFETCH(QByteArray, source);
    const QString sourcePath = m_dir.filePath("source.mid");
    const QString copyPath = m_dir.filePath("copy.mid");
    QVERIFY(fixture::writeFile(sourcePath, source));

    CMidiFileParser parser(sourcePath);
    QCOMPARE(parser.parse(), 0);
    CMidiFileWriter writer(copyPath);
    // The header fields are copied from the parser, so the SMPTE division 0xE728 is written back
    // in the same form.
    writer.setSmpte(parser.smpte());
    writer.setFormat(parser.format());
    writer.setDivision(parser.division());
    writer.setSmpteFormat(parser.smpteFormat());
    QCOMPARE(writer.write(parser.tracks()), 0);

    QFile copy(copyPath);
    QVERIFY(copy.open(QIODevice::ReadOnly));
    // Comparing the hex dumps shows where the first differing byte lies if the test fails.
    QCOMPARE(copy.readAll().toHex(' '), source.toHex(' '));

    CMidiFileParser again(copyPath);
    QCOMPARE(again.parse(), 0);
    const CMidiTrackList before = parser.tracks();
    const CMidiTrackList after = again.tracks();
    QCOMPARE(after, before);
    // Event equality ignores delta times, so they are compared here one by one.
    for (int i = 0; i < before.size(); ++i) {
        for (int j = 0; j < before[i].size(); ++j)
            QCOMPARE(after[i][j].deltaTime(), before[i][j].deltaTime());
    }
    QCOMPARE(again.title(), parser.title());
}

void TestMidiFileWriter::failures_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("trackCount");
    QTest::addColumn<int>("code");
    // An empty path stands for the temporary directory itself, which cannot be opened as a file.
    QTest::newRow("directory") << QString() << 1 << 1;
    // Everything fits the stream's buffer, so only the final flush meets the full disk; that used
    // to pass as written.
    QTest::newRow("full disk, header only") << QStringLiteral("/dev/full") << 0 << 3;
    QTest::newRow("full disk, one track") << QStringLiteral("/dev/full") << 1 << 3;
}

void TestMidiFileWriter::failures()
{
    QFETCH(QString, path);
    QFETCH(int, trackCount);
    // /dev/full is a Linux device that accepts opening and fails every write, so the test skips
    // where it does not exist.
    if (path == "/dev/full" && !QFile::exists(path))
        QSKIP("no /dev/full here");
    CMidiFileWriter writer(path.isEmpty() ? m_dir.path() : path);
    writer.setDivision(480);
    const CMidiTrackList tracks(trackCount, QList<CMidiTrackEvent>{midiEvent(0, bytes({0xFF, 0x2F}))});
    QTEST(writer.write(tracks), "code");
}

void TestMidiFileWriter::deltaTimeBeyondFile_data()
{
    QTest::addColumn<int>("deltaTime");
    // 0x10000000 needs 29 bits, one more than four seven-bit groups can carry.
    QTest::newRow("10000000 hex, five bytes") << 0x10000000;
    QTest::newRow("negative, from a gap past 2^31 ticks") << -1;
}

// A gap the piano part's merge made longer than a file can state used to be written as a
// five-byte number, a file that no reader takes.
void TestMidiFileWriter::deltaTimeBeyondFile()
{
    // The writer must reject the event with code 3 instead of writing a delta time longer than
    // four bytes.
    QFETCH(int, deltaTime);
    CMidiTrackEvent event = midiEvent(0, bytes({0x90, 0x3C, 0x64}));
    event.setDeltaTime(deltaTime);
    CMidiFileWriter writer(m_dir.filePath("out.mid"));
    writer.setDivision(480);
    QCOMPARE(writer.write(CMidiTrackList{{event}}), 3);
}

QTEST_GUILESS_MAIN(TestMidiFileWriter)
#include "tst_midifilewriter.moc"
