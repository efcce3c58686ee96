#include "ui/tlsongmodel.h"

#include <QDataStream>
#include <QIODevice>
#include <QMap>
#include <QMimeData>
#include <QStandardItem>

const char *const TLSongModel::SongListMimeType = "application/song.list";

namespace {

// Flags of a row dropped into a song view: selectable, editable, drag, drop, checkable, enabled.
constexpr Qt::ItemFlags DroppedSongFlags = Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled
    | Qt::ItemIsDropEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled;

} // namespace

TLSongModel::TLSongModel(QObject *parent)
    : QStandardItemModel(parent)
    , dropActions(Qt::CopyAction | Qt::MoveAction)
{
    setHorizontalHeaderLabels({tr("Title"), tr("Artist"), tr("File")});
}

TLSongModel::~TLSongModel() = default;

void TLSongModel::insertSong(int row, const QVariant &songInfo, Qt::ItemFlags flags)
{
    const QVariantMap record = songInfo.toMap();
    QList<QStandardItem *> items{new QStandardItem(record.value(QStringLiteral("title")).toString()),
                                 new QStandardItem(record.value(QStringLiteral("artist")).toString()),
                                 new QStandardItem(record.value(QStringLiteral("sourceFileBase")).toString())};
    items[0]->setData(songInfo, SongInfoRole);
    for (QStandardItem *item : items)
        item->setFlags(flags);
    if (row < 0 || row > rowCount()) {
        // The base class would refuse the row and leave the items to nobody.
        qDeleteAll(items);
        return;
    }
    insertRow(row, items);
}

void TLSongModel::appendSong(const QVariant &songInfo, Qt::ItemFlags flags)
{
    insertSong(rowCount(), songInfo, flags);
}

void TLSongModel::setSupportedDropActions(Qt::DropActions actions)
{
    dropActions = actions;
}

QStringList TLSongModel::mimeTypes() const
{
    return {QString::fromLatin1(SongListMimeType)};
}

QMimeData *TLSongModel::mimeData(const QModelIndexList &indexes) const
{
    // A selection of whole rows names every cell; each row goes into the drag once, top to bottom.
    QMap<int, QVariant> records;
    for (const QModelIndex &index : indexes) {
        if (!index.isValid() || records.contains(index.row()))
            continue;
        records.insert(index.row(), index.sibling(index.row(), 0).data(SongInfoRole));
    }
    auto *data = new QMimeData;
    data->setData(QString::fromLatin1(SongListMimeType), writeSongList(records.values()));
    return data;
}

bool TLSongModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                               const QModelIndex &parent)
{
    Q_UNUSED(column)
    if (action == Qt::IgnoreAction)
        return true;
    const QString type = QString::fromLatin1(SongListMimeType);
    if (!data || !data->hasFormat(type))
        return false;
    // A drop onto a row goes in before that row; a drop below the last row appends. A move changes
    // nothing here: the source view removes what it dragged once the drop is done.
    int insertAt = row;
    if (insertAt == -1)
        insertAt = parent.isValid() ? parent.row() : rowCount();
    const QVariantList songs = readSongList(data->data(type));
    for (const QVariant &song : songs)
        insertSong(insertAt++, song, DroppedSongFlags);
    return true;
}

Qt::DropActions TLSongModel::supportedDropActions() const
{
    return dropActions;
}

Qt::ItemFlags TLSongModel::flags(const QModelIndex &index) const
{
    // Every song row can be dragged and dropped on, whatever flags it was inserted with.
    const Qt::ItemFlags base = QStandardItemModel::flags(index);
    if (index.isValid())
        return base | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    return base | Qt::ItemIsDropEnabled;
}

QByteArray TLSongModel::writeSongList(const QVariantList &songs)
{
    QByteArray payload;
    QDataStream stream(&payload, QIODevice::WriteOnly);
    for (const QVariant &song : songs)
        stream << song;
    return payload;
}

QVariantList TLSongModel::readSongList(const QByteArray &payload)
{
    QVariantList songs;
    QDataStream stream(payload);
    while (!stream.atEnd()) {
        QVariant record;
        stream >> record;
        if (stream.status() != QDataStream::Ok)
            break;
        if (record.metaType().id() == QMetaType::QVariantMap)
            songs << record;
    }
    return songs;
}
