/*
 * Tests MediaIndex, which reads a media library's JSON index and writes it back, and IndexText,
 * which reads the index's bytes up to a bound. read fills a Contents with the flags, one cheap
 * entry per track (its databaseId, its file and the span of its text) and each playlist with its
 * span; readTrack and readPlaylist decode the remaining fields from a span when they are wanted. A
 * Writer is built from what was read or from plain Flags. The tests then call beginTracks, add
 * each entry, call beginPlaylists if playlists follow, and call finish or finishInPieces. add
 * writes a value afresh, and addAsRead puts out the span's own bytes. The shared text `written`
 * feeds several tests.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <fcntl.h>
#include <unistd.h>

#include "tests/support/medialibraryfixture.h"
#include "tests/support/smfbuilder.h"
#include "tools/cscript/indextext.h"
#include "tools/cscript/mediaindex.h"

namespace {

// An index as another writer may have left it: indented, keys in another order, one unknown key.
const QByteArray written = "{\n"
                           "    \"tracks\": [\n"
                           "        {\n"
                           "            \"source\": \"/data/WavLibrary/Blue/Moon \\\"River\\\".wav\",\n"
                           "            \"file\": \"Blue/Moon \\\"River\\\".wav\",\n"
                           "            \"databaseId\": 7,\n"
                           "            \"trackId\": 101,\n"
                           "            \"name\": \"Moon \\u0022River\\u0022 \\u00e9\\ud83c\\udfb9 \\\\ /\",\n"
                           "            \"artist\": \"\",\n"
                           "            \"genre\": \"Jazz\\n\",\n"
                           "            \"album\": \"Blue (10234)\",\n"
                           "            \"excludeFromShuffle\": true,\n"
                           "            \"modifiable\": false,\n"
                           "            \"artwork\": true,\n"
                           "            \"seconds\": 181.25,\n"
                           "            \"rating\": 5\n"
                           "        },\n"
                           "        42\n"
                           "    ],\n"
                           "    \"playlists\": [\n"
                           "        { \"playlistId\": 100, \"name\": \"10234 - Blue\", \"file\": \"10234 - "
                           "Blue.m3u8\", \"tracks\": [7, 7, \"x\"] }\n"
                           "    ],\n"
                           "    \"available\": true, \"sourceId\": 3, \"nextId\": 200, \"nextDatabaseId\": 8,\n"
                           "    \"currentEncoder\": \"MP3 Encoder\", \"selectedPlaylist\": 100\n"
                           "}\n";

} // namespace

// The media library's index, read and written without a document tree.
class TestMediaIndex : public QObject
{
    Q_OBJECT

private slots:
    void readsWhatItSays();
    void entriesAreWrittenBackAsRead();
    void ownIndexWrittenBackIsTheSame_data();
    void ownIndexWrittenBackIsTheSame();
    void writtenIndexIsJson();
    void damagedIndexIsRefused_data();
    void damagedIndexIsRefused();
    void valuesOfAnotherTypeKeepTheirDefault();
    void numbersReadAsTheyStand_data();
    void numbersReadAsTheyStand();
    void textsOfEveryLengthReadBack_data();
    void textsOfEveryLengthReadBack();
    void nestingIsBounded_data();
    void nestingIsBounded();
    void countersGoAboveEveryId_data();
    void countersGoAboveEveryId();
    void unknownMembersAreWrittenBack();
    void byteOrderMarkIsPassedOver();
    void textIsReadUpToTheBound_data();
    void textIsReadUpToTheBound();
};

// Per entry read keeps only databaseId, file and the span, so every other track field is checked
// through readTrack on the same text and span; the second entry, the bare 42, still counts as an
// entry, with a span that is no object.
void TestMediaIndex::readsWhatItSays()
{
    MediaIndex::Contents contents;
    QVERIFY(MediaIndex::read(written, contents));
    QCOMPARE(contents.sourceId, 3);
    QCOMPARE(contents.nextId, 200);
    QCOMPARE(contents.nextDatabaseId, 8);
    QCOMPARE(contents.currentEncoder, QString("MP3 Encoder"));
    QCOMPARE(contents.selectedPlaylist, 100);
    QCOMPARE(contents.tracks.size(), 2);
    QCOMPARE(contents.tracks[0].databaseId, 7);
    QCOMPARE(contents.tracks[0].file, QString("Blue/Moon \"River\".wav"));
    QVERIFY(!contents.tracks[1].span.isObject);
    const MediaIndex::Track track = MediaIndex::readTrack(written, contents.tracks[0].span);
    QCOMPARE(track.trackId, 101);
    // The surrogate-pair escape comes back as one four-byte UTF-8 character, and the escaped
    // backslash and the plain slash read as themselves.
    QCOMPARE(track.name, QString::fromUtf8("Moon \"River\" \xC3\xA9\xF0\x9F\x8E\xB9 \\ /"));
    QCOMPARE(track.genre, QString("Jazz\n"));
    QCOMPARE(track.source, QString("/data/WavLibrary/Blue/Moon \"River\".wav"));
    QCOMPARE(track.excludeFromShuffle, true);
    QCOMPARE(track.modifiable, false);
    QCOMPARE(track.artwork, true);
    QCOMPARE(track.seconds, 181.25);
    QCOMPARE(contents.playlists.size(), 1);
    QCOMPARE(contents.playlists[0].playlist.name, QString("10234 - Blue"));
    // A repeated ID is kept, and the "x", which is no number, is read as 0.
    QCOMPARE(contents.playlists[0].playlist.tracks, QList<int>({ 7, 7, 0 }));
}

void TestMediaIndex::entriesAreWrittenBackAsRead()
{
    MediaIndex::Contents contents;
    QVERIFY(MediaIndex::read(written, contents));
    // Built from the contents read, the writer carries their flags and unknown members into what
    // it writes.
    MediaIndex::Writer writer(contents);
    writer.beginTracks();
    for (const MediaIndex::TrackEntry &entry : contents.tracks)
        writer.addAsRead(written, entry.span);
    writer.beginPlaylists();
    writer.addAsRead(written, contents.playlists[0].span);
    const QByteArray again = writer.finish();
    // The unknown key and the entry that is no object came through, each as it stood.
    const QJsonObject index = QJsonDocument::fromJson(again).object();
    const QJsonObject original = QJsonDocument::fromJson(written).object();
    QCOMPARE(index.value("tracks"), original.value("tracks"));
    QCOMPARE(index.value("playlists"), original.value("playlists"));
    // The first track's bytes, indentation included, are found unchanged in the output, so
    // addAsRead copies the span rather than writing the track again.
    QVERIFY(again.contains(written.mid(contents.tracks[0].span.offset, contents.tracks[0].span.length)));
}

void TestMediaIndex::ownIndexWrittenBackIsTheSame_data()
{
    // Changing the first, middle or last track splits the run of unchanged views at each place it
    // can be split.
    QTest::addColumn<int>("changedTrack"); // of three; -1 for none
    QTest::addColumn<bool>("playlistAdded");
    QTest::newRow("nothing changed") << -1 << false;
    QTest::newRow("first track changed") << 0 << false;
    QTest::newRow("middle track changed") << 1 << false;
    QTest::newRow("last track changed") << 2 << false;
    QTest::newRow("playlist added") << -1 << true;
}

// Entries written back as they were read go out as views of the text read, a run of them as one;
// what the writer puts between and after them must be what a writing of every value would give.
void TestMediaIndex::ownIndexWrittenBackIsTheSame()
{
    QFETCH(int, changedTrack);
    QFETCH(bool, playlistAdded);
    QList<MediaIndex::Track> tracks;
    for (int i = 0; i < 3; ++i) {
        MediaIndex::Track track;
        track.trackId = 100 + i;
        track.databaseId = i + 1;
        track.file = QStringLiteral("Album/Song %1.wav").arg(i + 1);
        track.name = QStringLiteral("Song %1").arg(i + 1);
        tracks << track;
    }
    MediaIndex::Playlist playlist;
    playlist.playlistId = 200;
    playlist.name = "Album";
    playlist.file = "Album.m3u8";
    playlist.tracks = { 1, 2, 3 };
    MediaIndex::Flags flags;
    // The reference: every value written afresh with add, which the mixed writing must match byte
    // for byte.
    const auto writeAll = [&](const QList<MediaIndex::Track> &allTracks, const QList<MediaIndex::Playlist> &playlists) {
        MediaIndex::Writer writer(flags);
        writer.beginTracks();
        for (const MediaIndex::Track &track : allTracks)
            writer.add(track);
        writer.beginPlaylists();
        for (const MediaIndex::Playlist &each : playlists)
            writer.add(each);
        return writer.finish();
    };
    // The index is written by this writer, so a view of an unchanged entry has exactly the bytes
    // that add would give.
    const QByteArray json = writeAll(tracks, { playlist });
    MediaIndex::Contents contents;
    QVERIFY(MediaIndex::read(json, contents));

    QList<MediaIndex::Track> now = tracks;
    if (changedTrack >= 0)
        now[changedTrack].artist = "Someone";
    MediaIndex::Playlist added = playlist;
    added.playlistId = 201;
    added.file = "Album (2).m3u8";
    MediaIndex::Writer writer(flags);
    writer.beginTracks();
    // Only the changed track goes through add, and the other tracks are views of json; with
    // changedTrack 1, the views before and after the added track are separate runs.
    for (int i = 0; i < 3; ++i) {
        if (i == changedTrack)
            writer.add(now[i]);
        else
            writer.addAsRead(json, contents.tracks[i].span);
    }
    writer.beginPlaylists();
    writer.addAsRead(json, contents.playlists[0].span);
    if (playlistAdded)
        writer.add(added);
    // Each piece is either a view of json or text the writer made, and only their concatenation is
    // compared with the reference.
    const QList<QByteArray> pieces = writer.finishInPieces();
    QByteArray again;
    for (const QByteArray &piece : pieces)
        again += piece;
    QCOMPARE(again,
        writeAll(now,
            playlistAdded ? QList<MediaIndex::Playlist> { playlist, added }
                          : QList<MediaIndex::Playlist> { playlist }));
    // Unchanged, the whole text is one view of what was read, and nothing is copied.
    if (changedTrack < 0 && !playlistAdded) {
        QCOMPARE(pieces.size(), 1);
        // The same data pointer shows that the single piece shares json's storage rather than
        // holding a copy.
        QCOMPARE(pieces[0].constData(), json.constData());
    }
}

void TestMediaIndex::writtenIndexIsJson()
{
    MediaIndex::Track track;
    track.trackId = 5;
    track.databaseId = 6;
    track.file = QString::fromUtf8("A/\"q\" \\ \xE6\x97\xA5.wav");
    // A control character and a lone high surrogate both have to be escaped, or replaced, for the
    // output to stay valid JSON.
    track.name = QString("line\nend\ttab") + QChar(1) + QChar(0xD83C); // a lone surrogate, too
    track.seconds = 1.0 / 3;
    MediaIndex::Playlist playlist;
    playlist.playlistId = 9;
    playlist.name = "P";
    playlist.tracks = { 6, 6 };
    MediaIndex::Flags flags;
    flags.available = false;
    MediaIndex::Writer writer(flags);
    writer.beginTracks();
    writer.add(track);
    writer.beginPlaylists();
    writer.add(playlist);
    const QByteArray json = writer.finish();

    QJsonParseError error;
    const QJsonObject index = QJsonDocument::fromJson(json, &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    // The default of true makes a missing "available" fail, as well as a wrong one.
    QCOMPARE(index.value("available").toBool(true), false);
    // The file's quote, backslash and three-byte character must survive a standard JSON parser,
    // not only MediaIndex's own.
    QCOMPARE(index.value("tracks").toArray().at(0).toObject().value("file").toString(), track.file);
    MediaIndex::Contents contents;
    QVERIFY(MediaIndex::read(json, contents));
    const MediaIndex::Track back = MediaIndex::readTrack(json, contents.tracks[0].span);
    QCOMPARE(back.file, track.file);
    // 13 characters is "line\nend\ttab" (12) plus QChar(1); the lone surrogate that follows is
    // left out of the comparison.
    QCOMPARE(back.name.left(13), track.name.left(13));
    // An exact match for 1/3 means the writer puts out enough digits for the double to read back
    // unchanged.
    QCOMPARE(back.seconds, track.seconds);
    QCOMPARE(contents.playlists[0].playlist.tracks, QList<int>({ 6, 6 }));
}

void TestMediaIndex::damagedIndexIsRefused_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("an array") << QByteArray("[]");
    QTest::newRow("text after the object") << QByteArray("{} x");
    QTest::newRow("string without its end") << QByteArray("{\"currentEncoder\": \"AAC");
    QTest::newRow("escape at the end") << QByteArray("{\"currentEncoder\": \"AAC\\");
    QTest::newRow("short unicode escape") << QByteArray("{\"currentEncoder\": \"\\u12\"}");
    QTest::newRow("unknown escape") << QByteArray("{\"currentEncoder\": \"\\q\"}");
    QTest::newRow("line end in a string") << QByteArray("{\"currentEncoder\": \"A\nB\"}");
    QTest::newRow("missing colon") << QByteArray("{\"tracks\" []}");
    QTest::newRow("array without its end") << QByteArray("{\"tracks\": [{\"file\": \"a.wav\"}");
    QTest::newRow("entry without its end") << QByteArray("{\"playlists\": [{\"tracks\": [1, 2}");
    QTest::newRow("bare word") << QByteArray("{\"available\": yes}");
    QTest::newRow("lone minus") << QByteArray("{\"nextId\": -}");
    // Truncated inside several levels of nesting under an unknown key, which read has to follow to
    // the end all the same.
    QTest::newRow("nesting cut short") << QByteArray("{\"x\": [[[{\"y\": [");
    QTest::newRow("exponent without digits") << QByteArray("{\"nextId\": 1e}");
    QTest::newRow("lone minus in an entry") << QByteArray("{\"tracks\": [{\"seconds\": -}]}");
    QTest::newRow("word in an entry") << QByteArray("{\"tracks\": [{\"artwork\": yes}]}");
    // The texts of an entry that only finds a track are passed over, and checked all the same.
    QTest::newRow("unknown escape in an entry") << QByteArray("{\"tracks\": [{\"name\": \"a\\qb\"}]}");
    QTest::newRow("short unicode escape in an entry") << QByteArray("{\"tracks\": [{\"name\": \"\\u12\"}]}");
    QTest::newRow("escape at the end of an entry") << QByteArray("{\"tracks\": [{\"name\": \"abc\\");
    QTest::newRow("entry's text without its end") << QByteArray("{\"tracks\": [{\"name\": \"abcdefghijklmnop");
    // Long texts are looked through eight bytes at a time.
    for (const int at : { 0, 7, 8, 9, 15, 16, 23 })
        QTest::newRow(qPrintable(QStringLiteral("line end at %1 of a long text").arg(at)))
            << "{\"tracks\": [{\"name\": \"" + QByteArray(at, 'a') + '\n' + QByteArray(30 - at, 'b') + "\"}]}";
    // Every prefix of a whole index is a damaged one.
    for (const int cut : { 1, 20, 200, 400, 600 })
        QTest::newRow(qPrintable(QStringLiteral("cut after %1 bytes").arg(cut))) << written.left(cut);
}

void TestMediaIndex::damagedIndexIsRefused()
{
    QFETCH(QByteArray, json);
    MediaIndex::Contents contents;
    QVERIFY(!MediaIndex::read(json, contents));
}

void TestMediaIndex::valuesOfAnotherTypeKeepTheirDefault()
{
    // Each member here has a value of the wrong type for its field: a string for a flag, a
    // fraction, a number no int holds, a number for a text, a string for an ID, null for a file,
    // and an object for the playlists.
    const QByteArray json =
        "{\"available\": \"no\", \"nextId\": 1.5, \"sourceId\": 1e40, \"currentEncoder\": 3,\n"
        " \"tracks\": [{\"databaseId\": \"7\", \"file\": null, \"modifiable\": 0, \"seconds\": \"x\"}],\n"
        " \"playlists\": {\"not\": \"an array\"}}";
    MediaIndex::Contents contents;
    // The value set beforehand survives, because read leaves a field alone when its member has the
    // wrong type.
    contents.currentEncoder = "AAC Encoder";
    QVERIFY(MediaIndex::read(json, contents));
    QCOMPARE(contents.available, true);
    // 1.5 is no whole number, so nextId keeps its default of 100, and with no trackId in the
    // entries nothing raises it.
    QCOMPARE(contents.nextId, 100);
    // 1e40 does not fit an int, so sourceId keeps its default of 1.
    QCOMPARE(contents.sourceId, 1);
    QCOMPARE(contents.currentEncoder, QString("AAC Encoder"));
    QCOMPARE(contents.tracks.size(), 1);
    QCOMPARE(contents.tracks[0].databaseId, 0);
    QCOMPARE(contents.tracks[0].file, QString());
    const MediaIndex::Track track = MediaIndex::readTrack(json, contents.tracks[0].span);
    QCOMPARE(track.modifiable, true);
    QCOMPARE(track.seconds, 0.0);
    QCOMPARE(contents.playlists.size(), 0);
}

void TestMediaIndex::numbersReadAsTheyStand_data()
{
    QTest::addColumn<QByteArray>("number");
    // True when the text is a whole number an int can hold; only then does an ID take the value,
    // otherwise it keeps its default.
    QTest::addColumn<bool>("whole"); // a whole number an int holds
    QTest::addColumn<double>("value");
    QTest::newRow("whole") << QByteArray("42") << true << 42.0;
    QTest::newRow("negative") << QByteArray("-42") << true << -42.0;
    QTest::newRow("leading zeros") << QByteArray("007") << true << 7.0;
    // -0 is whole and gives the int 0, while the seconds field keeps the negative sign, as checked
    // by signbit below.
    QTest::newRow("negative zero") << QByteArray("-0") << true << -0.0;
    QTest::newRow("fraction") << QByteArray("181.25") << false << 181.25;
    // "3." and "1e2" are accepted and count as whole, because the value is judged after conversion
    // rather than by how the text is written.
    QTest::newRow("point without fraction") << QByteArray("3.") << true << 3.0;
    QTest::newRow("exponent") << QByteArray("1e2") << true << 100.0;
    QTest::newRow("negative exponent") << QByteArray("25E-1") << false << 2.5;
    // Fifteen digits are whole but past an int, so they count as not whole.
    QTest::newRow("fifteen digits") << QByteArray("999999999999999") << false << 999999999999999.0;
    // 2^53 + 1 has no double, so the conversion rounds it to 2^53, the nearest value.
    QTest::newRow("sixteen digits") << QByteArray("9007199254740993") << false << 9007199254740992.0;
    QTest::newRow("past an int") << QByteArray("2147483648") << false << 2147483648.0;
    QTest::newRow("smallest int") << QByteArray("-2147483648") << true << -2147483648.0;
    QTest::newRow("fraction without whole part") << QByteArray("-.5") << false << -0.5;
    // Past a double's range the seconds read as 0.0, and the number is not whole.
    QTest::newRow("out of range") << QByteArray("1e400") << false << 0.0;
}

// IDs are read without a conversion of their own: every form reads as the general one does.
void TestMediaIndex::numbersReadAsTheyStand()
{
    QFETCH(QByteArray, number);
    QFETCH(bool, whole);
    QFETCH(double, value);
    // A flag that no ID of the entries raises.
    const QByteArray json = "{\"selectedPlaylist\": " + number + ", \"tracks\": [{\"seconds\": " + number +
        ", \"trackId\": " + number + ", \"databaseId\": 3}]}";
    MediaIndex::Contents contents;
    QVERIFY(MediaIndex::read(json, contents));
    // A number that is not whole leaves the flag at the Flags default.
    QCOMPARE(contents.selectedPlaylist, whole ? int(value) : MediaIndex::Flags().selectedPlaylist);
    QCOMPARE(contents.tracks.size(), 1);
    QCOMPARE(contents.tracks[0].databaseId, 3);
    const MediaIndex::Track track = MediaIndex::readTrack(json, contents.tracks[0].span);
    QCOMPARE(track.trackId, whole ? int(value) : 0);
    QCOMPARE(track.seconds, value);
    // QCOMPARE treats -0.0 and 0.0 as equal, so signbit is what tells whether the sign was kept.
    QCOMPARE(std::signbit(track.seconds), std::signbit(value));
}

void TestMediaIndex::textsOfEveryLengthReadBack_data()
{
    QTest::addColumn<QString>("text");
    // Lengths 0 to 20 reach past two 8-byte chunks, and each special is inserted at every third
    // place, from 0 up to the end.
    for (int length = 0; length <= 20; ++length) {
        QTest::newRow(qPrintable(QStringLiteral("%1 letters").arg(length))) << QString(length, QLatin1Char('x'));
        // Quote and backslash must be escaped, tab is a control character, and the last two take
        // two and four UTF-8 bytes.
        for (const QString &special : { QStringLiteral("\""), QStringLiteral("\\"), QStringLiteral("\t"),
                 QString::fromUtf8("\xC3\xA9"), QString::fromUtf8("\xF0\x9F\x8E\xB9") }) {
            for (int at = 0; at <= length; at += 3)
                QTest::newRow(qPrintable(QStringLiteral("%1 letters, U+%2 at %3")
                                             .arg(length)
                                             .arg(special.at(0).unicode(), 4, 16, QLatin1Char('0'))
                                             .arg(at)))
                    << QString(length, QLatin1Char('x')).insert(at, special);
        }
    }
}

void TestMediaIndex::textsOfEveryLengthReadBack()
{
    QFETCH(QString, text);
    MediaIndex::Track track;
    track.databaseId = 1;
    // The text also goes into file, so it is checked through read's cheap path as well as through
    // readTrack.
    track.file = "Album/" + text + ".wav";
    track.name = text;
    // Braces are needed here: with parentheses the line would declare a function instead of a
    // Writer.
    MediaIndex::Writer writer { MediaIndex::Flags() };
    writer.beginTracks();
    writer.add(track);
    const QByteArray json = writer.finish();
    MediaIndex::Contents contents;
    QVERIFY(MediaIndex::read(json, contents));
    QCOMPARE(contents.tracks.size(), 1);
    QCOMPARE(contents.tracks[0].file, track.file);
    QCOMPARE(MediaIndex::readTrack(json, contents.tracks[0].span).name, text);
}

void TestMediaIndex::nestingIsBounded_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("read");
    // The index's own object is the first level.
    const auto objects = [](int levels) {
        QByteArray json = "{\"other\": ";
        for (int i = 0; i < levels; ++i)
            json += "{\"a\": ";
        return json + "0" + QByteArray(levels + 1, '}');
    };
    // This pair of rows puts the bound between maxNesting - 1 and maxNesting levels of
    // nestedIndex.
    QTest::newRow("arrays up to the bound") << fixture::nestedIndex(MediaIndex::maxNesting - 1) << true;
    QTest::newRow("arrays past the bound") << fixture::nestedIndex(MediaIndex::maxNesting) << false;
    QTest::newRow("objects past the bound") << objects(MediaIndex::maxNesting) << false;
    // The index object, the playlists array and the entry object come before the maxNesting
    // arrays, so the nesting inside a playlist entry is counted too.
    QTest::newRow("past the bound in a playlist")
        << "{\"playlists\": [{\"x\": " + QByteArray(MediaIndex::maxNesting, '[') +
            QByteArray(MediaIndex::maxNesting, ']') + "}]}"
        << false;
    // They used to end the host: every level was a few calls deeper on the stack.
    QTest::newRow("100,000 arrays under an unknown key") << fixture::nestedIndex(100000) << false;
}

void TestMediaIndex::nestingIsBounded()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, read);
    MediaIndex::Contents contents;
    QCOMPARE(MediaIndex::read(json, contents), read);
}

void TestMediaIndex::countersGoAboveEveryId_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("nextId");
    QTest::addColumn<int>("nextDatabaseId");
    // The highest trackId or playlistId is 160, and the highest database ID is 9, taken from the
    // playlist's tracks even though no track has it; so the counters become 161 and 10.
    const QByteArray entries = "\"tracks\": [{\"trackId\": 150, \"databaseId\": 7, \"file\": \"A/a.wav\"}],\n"
                               "\"playlists\": [{\"playlistId\": 160, \"tracks\": [7, 9]}]";
    QTest::newRow("counters below the IDs")
        << "{\"nextId\": 100, \"nextDatabaseId\": 1,\n" + entries + "}" << 161 << 10;
    QTest::newRow("counters at the IDs") << "{\"nextId\": 160, \"nextDatabaseId\": 9,\n" + entries + "}" << 161 << 10;
    // Counters that come after the entries are raised all the same, so the order of the keys does
    // not matter.
    QTest::newRow("counters after the entries")
        << "{" + entries + ",\n\"nextId\": 3, \"nextDatabaseId\": 2}" << 161 << 10;
    QTest::newRow("counters missing") << "{" + entries + "}" << 161 << 10;
    QTest::newRow("counters above the IDs stay")
        << "{\"nextId\": 500, \"nextDatabaseId\": 40,\n" + entries + "}" << 500 << 40;
    // An entry at the largest int left no ID to hand out, and every later sync failed.
    QTest::newRow("IDs past the library's range")
        << QByteArray("{\"tracks\": [{\"trackId\": 2147483647, \"databaseId\": 2147483647}, "
                      "{\"trackId\": 150, \"databaseId\": 7}]}")
        << 151 << 8;
    // Both stored counters are out of range, so they are worked out from the entries again, as 161
    // and 10.
    QTest::newRow("counters past the library's range")
        << "{\"nextId\": 2147483647, \"nextDatabaseId\": 2000000000,\n" + entries + "}" << 161 << 10;
}

void TestMediaIndex::countersGoAboveEveryId()
{
    QFETCH(QByteArray, json);
    QFETCH(int, nextId);
    QFETCH(int, nextDatabaseId);
    MediaIndex::Contents contents;
    QVERIFY(MediaIndex::read(json, contents));
    QCOMPARE(contents.nextId, nextId);
    QCOMPARE(contents.nextDatabaseId, nextDatabaseId);
}

// Members of another program or a later version were dropped at the first writing.
void TestMediaIndex::unknownMembersAreWrittenBack()
{
    // The unknown members are an object holding an array, a string with escapes, and null, one of
    // them between the known keys.
    const QByteArray json = "{\"laterVersion\": {\"columns\": [\"name\", \"artist\"], \"sort\": -1},\n"
                            " \"tracks\": [], \"note\" : \"a \\\"quoted\\\" \\u00e9\",\n"
                            " \"playlists\": [], \"nothing\": null}";
    MediaIndex::Contents contents;
    QVERIFY(MediaIndex::read(json, contents));
    // With no entries added, the output still carries the unknown members kept in contents.
    MediaIndex::Writer writer(contents);
    writer.beginTracks();
    writer.beginPlaylists();
    const QByteArray again = writer.finish();
    const QJsonObject before = QJsonDocument::fromJson(json).object();
    const QJsonObject after = QJsonDocument::fromJson(again).object();
    for (const char *key : { "laterVersion", "note", "nothing" }) {
        QVERIFY2(after.contains(key), key);
        QCOMPARE(after.value(key), before.value(key));
    }
    // Read again, they are the same text.
    MediaIndex::Contents reread;
    QVERIFY(MediaIndex::read(again, reread));
    // Reading the output again gives the same unknown members as the first read did.
    QCOMPARE(reread.otherMembers, contents.otherMembers);
}

// An index that began with a byte-order mark was no JSON object, and the library not reachable.
void TestMediaIndex::byteOrderMarkIsPassedOver()
{
    // The three bytes are the UTF-8 byte-order mark; spans are offsets into marked, mark included,
    // so readTrack and readPlaylist take marked and not written.
    const QByteArray marked = "\xEF\xBB\xBF" + written;
    MediaIndex::Contents contents;
    QVERIFY(MediaIndex::read(marked, contents));
    QCOMPARE(contents.nextId, 200);
    QCOMPARE(contents.tracks.size(), 2);
    QCOMPARE(MediaIndex::readTrack(marked, contents.tracks[0].span).trackId, 101);
    QCOMPARE(contents.playlists.size(), 1);
    QCOMPARE(MediaIndex::readPlaylist(marked, contents.playlists[0].span).name, QString("10234 - Blue"));
}

void TestMediaIndex::textIsReadUpToTheBound_data()
{
    // A pipe reports no useful size, so the bound has to be enforced while reading rather than
    // checked against the size beforehand.
    QTest::addColumn<bool>("pipe"); // a pipe, whose size tells nothing, or a file of that size
    QTest::addColumn<qint64>("bound");
    QTest::newRow("a file") << false << qint64(1000);
    // 3 << 20 is 3,145,728 bytes.
    QTest::newRow("a file of large pages") << false << (qint64(3) << 20);
    // As a file that grows while it is read: the bytes keep coming past what its size said.
    QTest::newRow("a pipe") << true << qint64(1000);
}

// The text of bound bytes is read whole, and one of a byte more is refused however it comes.
// Such an index used to be read whole, gigabytes or not.
void TestMediaIndex::textIsReadUpToTheBound()
{
    QFETCH(bool, pipe);
    QFETCH(qint64, bound);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Exactly the bound must be read whole, and one byte over must be refused.
    for (const qint64 bytes : { bound, bound + 1 }) {
        const QByteArray text(qsizetype(bytes), 'x');
        int descriptor = -1;
        if (pipe) {
            int ends[2];
            QCOMPARE(::pipe(ends), 0);
            // The whole text is written before the read, on this one thread, so it has to fit in
            // the pipe's buffer.
            QCOMPARE(::write(ends[1], text.constData(), size_t(bytes)), ssize_t(bytes));
            ::close(ends[1]);
            descriptor = ends[0];
        } else {
            const QString path = dir.filePath(QString::number(bytes));
            QVERIFY(fixture::writeFile(path, text));
            descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY);
        }
        QVERIFY(descriptor >= 0);
        // A null pointer means the text was refused.
        const std::shared_ptr<const IndexText> read = IndexText::read(descriptor, bound);
        ::close(descriptor);
        if (bytes <= bound) {
            QVERIFY(read);
            QCOMPARE(read->bytes(), text);
        } else {
            QVERIFY(!read);
        }
    }
}

QTEST_GUILESS_MAIN(TestMediaIndex)
#include "tst_mediaindex.moc"
