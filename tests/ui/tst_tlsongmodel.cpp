/*
 * Checks TLSongModel: its headers, drop actions, cell text and the record kept under SongInfoRole,
 * item flags, row insertion, the song-list drag payload and how drops read that payload back. Rows
 * are added through fill or appendSong with a flags value. Payloads are built with the songlist
 * fixture helpers and decoded with TLSongModel::readSongList, so the writer and the reader are
 * checked against each other. Each data-driven slot reads the columns of its _data table with
 * QFETCH, in the order they were declared.
 */
#include <QMimeData>
#include <QTest>

#include "tests/support/songlist.h"
#include "ui/tlsongmodel.h"

using fixture::recordTitles;
using fixture::songListMime;
using fixture::songListPayload;
using fixture::songRecord;
using fixture::songRecords;
using fixture::titles;

namespace {

// The single MIME format the model offers and accepts; dropMimeData refuses a payload under any
// other format, as the "another format" case shows.
const QString SongList = QStringLiteral("application/song.list");

// Three flag sets, each building on the last: the second adds drop-enabled, and the third adds
// editable and user-checkable on top of that.
constexpr Qt::ItemFlags Flags37 = Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsEnabled;
constexpr Qt::ItemFlags Flags45 = Flags37 | Qt::ItemIsDropEnabled;
constexpr Qt::ItemFlags Flags63 = Flags45 | Qt::ItemIsEditable | Qt::ItemIsUserCheckable;

// Appends one record per title, in list order, all with the same flags, so titles() reads the
// titles back in the order given.
void fill(TLSongModel &model, const QStringList &songTitles, Qt::ItemFlags flags = Flags37)
{
    for (const QString &title : songTitles)
        model.appendSong(songRecord(title), flags);
}

// Decodes the payload with the model's own static reader, so the tests compare records rather than
// raw bytes.
QVariantList payloadRecords(const QMimeData *data)
{
    return TLSongModel::readSongList(data->data(SongList));
}

} // namespace

class TestTLSongModel : public QObject
{
    Q_OBJECT

private slots:
    void construction()
    {
        TLSongModel model;
        QCOMPARE(model.columnCount(), 3);
        QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Title"));
        QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Artist"));
        QCOMPARE(model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("File"));
        QCOMPARE(model.supportedDropActions(), Qt::CopyAction | Qt::MoveAction);
        QCOMPARE(model.mimeTypes(), QStringList{SongList});
        // Narrowing the drop actions to copy also narrows supportedDragActions, so a copy-only
        // model never offers a move when rows are dragged out of it.
        model.setSupportedDropActions(Qt::CopyAction);
        QCOMPARE(model.supportedDropActions(), Qt::DropActions(Qt::CopyAction));
        QCOMPARE(model.supportedDragActions(), Qt::DropActions(Qt::CopyAction));
    }

    void rowCells()
    {
        TLSongModel model;
        const QVariantMap record = songRecord(QStringLiteral("Nocturne"), QStringLiteral("Chopin"),
                                              QStringLiteral("Best.Of"));
        model.appendSong(record, Flags37);
        QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("Nocturne"));
        QCOMPARE(model.index(0, 1).data().toString(), QStringLiteral("Chopin"));
        QCOMPARE(model.index(0, 2).data().toString(), QStringLiteral("Best.Of"));
        // SongInfoRole equals Qt::UserRole + 1, and it returns the whole record map given to
        // appendSong, not only the shown text.
        QCOMPARE(model.index(0, 0).data(TLSongModel::SongInfoRole), QVariant(record));
        QCOMPARE(model.index(0, 0).data(Qt::UserRole + 1), QVariant(record));
        // Only column 0 carries the record; for that role, the other cells of the row return an
        // invalid variant.
        QVERIFY(!model.index(0, 1).data(TLSongModel::SongInfoRole).isValid());
    }

    void missingKeyGivesEmptyCell()
    {
        TLSongModel model;
        QVariantMap record = songRecord(QStringLiteral("Nocturne"));
        record.remove(QStringLiteral("artist"));
        model.appendSong(record, Flags37);
        // A key missing from the record gives an empty cell, and the stored record stays as given,
        // without the key being filled in.
        QCOMPARE(model.index(0, 1).data().toString(), QString());
        QVERIFY(!model.index(0, 0).data(TLSongModel::SongInfoRole).toMap().contains(QStringLiteral("artist")));
    }

    void editingChangesOnlyTheText()
    {
        TLSongModel model;
        model.appendSong(songRecord(QStringLiteral("Nocturne")), Flags63);
        // Editing replaces only the display text; the record under SongInfoRole keeps its original
        // title.
        QVERIFY(model.setData(model.index(0, 0), QStringLiteral("Renamed")));
        QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("Renamed"));
        QCOMPARE(model.index(0, 0).data(TLSongModel::SongInfoRole).toMap().value(QStringLiteral("title")).toString(),
                 QStringLiteral("Nocturne"));
    }

    void insertPosition_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("before the first row") << 0 << QStringList{"New", "A", "B", "C"};
        QTest::newRow("before row 2") << 2 << QStringList{"A", "B", "New", "C"};
        QTest::newRow("at the row count appends") << 3 << QStringList{"A", "B", "C", "New"};
        // Row 4 lies past the three rows, so insertSong leaves the model unchanged instead of
        // appending or clamping the row.
        QTest::newRow("beyond the row count inserts nothing") << 4 << QStringList{"A", "B", "C"};
    }

    void insertPosition()
    {
        QFETCH(int, row);
        QFETCH(QStringList, expected);
        TLSongModel model;
        fill(model, {"A", "B", "C"});
        model.insertSong(row, songRecord(QStringLiteral("New")), Flags45);
        QCOMPARE(titles(model), expected);
    }

    void itemFlags_data()
    {
        QTest::addColumn<int>("inserted");
        QTest::addColumn<int>("expected");
        // flags() always adds drag-enabled and drop-enabled to the flags a row was added with: the
        // first set gains drop-enabled and so equals Flags45, and 0 yields exactly those two
        // flags.
        QTest::newRow("album and General MIDI songs") << int(Flags37) << int(Flags45);
        QTest::newRow("playlist songs") << int(Flags45) << int(Flags45);
        QTest::newRow("dropped songs") << int(Flags63) << int(Flags63);
        QTest::newRow("no flags still drag and drop") << 0 << int(Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled);
    }

    void itemFlags()
    {
        QFETCH(int, inserted);
        QFETCH(int, expected);
        TLSongModel model;
        model.appendSong(songRecord(QStringLiteral("A")), Qt::ItemFlags(inserted));
        // Every column of the row reports the same flags.
        for (int column = 0; column < 3; ++column)
            QCOMPARE(int(model.flags(model.index(0, column))), expected);
        // The root index accepts drops, which is what lets a drop land below the last row.
        QVERIFY(model.flags(QModelIndex()).testFlag(Qt::ItemIsDropEnabled));
    }

    void dragPayload_data()
    {
        QTest::addColumn<QList<QPoint>>("cells"); // (row, column) of each index, in the order given
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("all three cells of two rows")
            << QList<QPoint>{{1, 0}, {1, 1}, {1, 2}, {3, 0}, {3, 1}, {3, 2}} << QStringList{"B", "D"};
        // Indexes given out of order, or several from one row, still yield each row once, in
        // ascending order: rows 4, 2 and 0 give A, C, E.
        QTest::newRow("rows selected from the bottom up")
            << QList<QPoint>{{4, 2}, {4, 0}, {2, 1}, {0, 0}} << QStringList{"A", "C", "E"};
        QTest::newRow("one cell of a row") << QList<QPoint>{{2, 1}} << QStringList{"C"};
        // An invalid index is skipped; when no index is valid, mimeData still returns data in the
        // song-list format, but with empty bytes.
        QTest::newRow("invalid index skipped") << QList<QPoint>{{-1, -1}, {0, 2}} << QStringList{"A"};
        QTest::newRow("no valid index") << QList<QPoint>{{-1, -1}} << QStringList{};
    }

    void dragPayload()
    {
        QFETCH(QList<QPoint>, cells);
        QFETCH(QStringList, expected);
        TLSongModel model;
        fill(model, {"A", "B", "C", "D", "E"});
        QModelIndexList indexes;
        for (const QPoint &cell : cells)
            indexes << model.index(cell.x(), cell.y());
        // mimeData hands back a new object that the caller owns, hence the unique_ptr.
        std::unique_ptr<QMimeData> data(model.mimeData(indexes));
        QVERIFY(data);
        QCOMPARE(data->formats(), QStringList{SongList});
        QCOMPARE(recordTitles(payloadRecords(data.get())), expected);
        if (expected.isEmpty())
            QVERIFY(data->data(SongList).isEmpty());
    }

    void payloadIsOneVariantPerRecord()
    {
        TLSongModel model;
        fill(model, {"A", "B"});
        std::unique_ptr<QMimeData> data(model.mimeData({model.index(0, 0), model.index(1, 0)}));
        // The model writes exactly the bytes the fixture writes for the same records, so
        // fixture-built payloads in the drop tests match what a real drag carries.
        QCOMPARE(data->data(SongList), songListPayload(songRecords({"A", "B"})));
    }

    void drop_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("parentRow"); // -1: the root
        QTest::addColumn<QStringList>("after");
        const QStringList five{"A", "B", "C", "D", "E"};
        // With row −1 and a valid parent, the songs go in before the parent's row: parent row 2
        // (C) puts X and Y at rows 2 and 3.
        QTest::newRow("onto row 2 of five") << five << -1 << 2 << QStringList{"A", "B", "X", "Y", "C", "D", "E"};
        // Under the root parent, the given row is itself the insertion row.
        QTest::newRow("between rows 0 and 1") << five << 1 << -1 << QStringList{"A", "X", "Y", "B", "C", "D", "E"};
        // With neither a row nor a parent, the songs are appended after E.
        QTest::newRow("below the last row") << five << -1 << -1 << QStringList{"A", "B", "C", "D", "E", "X", "Y"};
        QTest::newRow("into an empty model") << QStringList{} << 0 << -1 << QStringList{"X", "Y"};
    }

    void drop()
    {
        QFETCH(QStringList, before);
        QFETCH(int, row);
        QFETCH(int, parentRow);
        QFETCH(QStringList, after);
        TLSongModel model;
        fill(model, before);
        const auto data = songListMime(songListPayload(songRecords({"X", "Y"})));
        // parentRow −1 stands for the root; otherwise the parent is a cell in column 1 of that
        // row.
        const QModelIndex parent = parentRow < 0 ? QModelIndex() : model.index(parentRow, 1);
        // Column 1 is passed as the drop column, and in every case the rows end up where the row
        // and parent alone place them.
        QVERIFY(model.dropMimeData(data.get(), Qt::CopyAction, row, 1, parent));
        QCOMPARE(titles(model), after);
    }

    void droppedRowsGetFlags63()
    {
        TLSongModel model;
        const QVariantList records = songRecords({"X", "Y", "Z"});
        const auto data = songListMime(songListPayload(records));
        // A move drop inserts rows just as a copy drop does.
        QVERIFY(model.dropMimeData(data.get(), Qt::MoveAction, 0, 0, QModelIndex()));
        QCOMPARE(titles(model), QStringList({"X", "Y", "Z"}));
        for (int row = 0; row < 3; ++row) {
            QCOMPARE(model.index(row, 0).data(TLSongModel::SongInfoRole), records[row]);
            for (int column = 0; column < 3; ++column)
                QCOMPARE(int(model.itemFromIndex(model.index(row, column))->flags()), int(Flags63));
        }
    }

    void dropRefusedOrIgnored_data()
    {
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<bool>("result");
        const QByteArray two = songListPayload(songRecords({"X", "Y"}));
        // An ignore action reports success but inserts nothing; a foreign format is refused with
        // false; an empty song-list payload is accepted and adds no row.
        QTest::newRow("ignore action") << int(Qt::IgnoreAction) << SongList << two << true;
        QTest::newRow("another format") << int(Qt::CopyAction) << QStringLiteral("text/plain") << two << false;
        QTest::newRow("empty payload") << int(Qt::CopyAction) << SongList << QByteArray() << true;
    }

    void dropRefusedOrIgnored()
    {
        QFETCH(int, action);
        QFETCH(QString, format);
        QFETCH(QByteArray, payload);
        QFETCH(bool, result);
        TLSongModel model;
        fill(model, {"A"});
        QMimeData data;
        data.setData(format, payload);
        // Row and column −1 under the root would append, so an unchanged model shows that none of
        // these cases inserted anything.
        QCOMPARE(model.dropMimeData(&data, Qt::DropAction(action), -1, -1, QModelIndex()), result);
        QCOMPARE(titles(model), QStringList{"A"});
    }

    // A drop used to read variants until the stream ended, whatever it held: a cut or foreign
    // payload gave rows of nonsense records.
    void brokenPayload_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QStringList>("inserted");
        const QByteArray one = songListPayload(songRecords({"X"}));
        const QByteArray three = songListPayload(songRecords({"X", "Y", "Z"}));
        const QByteArray two = songListPayload(songRecords({"X", "Y"}));
        // When each record only adds bytes, two.size() − one.size() is the length of Y, so this
        // cut keeps X whole and stops halfway through Y; only X is inserted.
        QTest::newRow("cut in the middle of the second record")
            << three.left(one.size() + (two.size() - one.size()) / 2) << QStringList{"X"};
        // A value that is not a map is skipped and reading goes on, so Z after it still arrives.
        QTest::newRow("a string where a map belongs")
            << songListPayload({songRecord("X"), QStringLiteral("not a song"), songRecord("Z")})
            << QStringList{"X", "Z"};
        // A list of records in the place of a map is not unpacked: nothing from it is inserted.
        QTest::newRow("a list of records where a map belongs")
            << songListPayload({QVariant(songRecords({"X", "Y"}))}) << QStringList{};
        // Bytes that don't read as any variant insert nothing, and the drop still returns true.
        QTest::newRow("bytes of no variant") << QByteArray("\xff\xff\xff\x7f garbage", 12) << QStringList{};
    }

    void brokenPayload()
    {
        QFETCH(QByteArray, payload);
        QFETCH(QStringList, inserted);
        TLSongModel model;
        fill(model, {"A"});
        const auto data = songListMime(payload);
        // Every broken payload is still accepted; only whole map records read before the break are
        // appended after A.
        QVERIFY(model.dropMimeData(data.get(), Qt::CopyAction, -1, -1, QModelIndex()));
        QCOMPARE(titles(model), QStringList{"A"} + inserted);
    }

    void dragAndDropRoundTrip()
    {
        TLSongModel source;
        fill(source, {"A", "B", "C"});
        TLSongModel target;
        // Index (2,0) comes before (0,1) in the list, yet the target receives A and then C: the
        // payload follows row order.
        std::unique_ptr<QMimeData> data(source.mimeData({source.index(2, 0), source.index(0, 1)}));
        QVERIFY(target.dropMimeData(data.get(), Qt::CopyAction, -1, -1, QModelIndex()));
        QCOMPARE(titles(target), QStringList({"A", "C"}));
        // The whole record map crosses to the target, not just the title.
        QCOMPARE(target.index(1, 0).data(TLSongModel::SongInfoRole), source.index(2, 0).data(TLSongModel::SongInfoRole));
    }
};

QTEST_MAIN(TestTLSongModel)
#include "tst_tlsongmodel.moc"
