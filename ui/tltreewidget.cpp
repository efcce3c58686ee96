#include "ui/tltreewidget.h"

#include <QMimeData>

#include "ui/tlsongmodel.h"

TLTreeWidget::TLTreeWidget(QWidget *parent)
    : QTreeWidget(parent)
{
}

TLTreeWidget::~TLTreeWidget() = default;

QStringList TLTreeWidget::mimeTypes() const
{
    return {QString::fromLatin1(TLSongModel::SongListMimeType)};
}

bool TLTreeWidget::dropMimeData(QTreeWidgetItem *parent, int index, const QMimeData *data, Qt::DropAction action)
{
    Q_UNUSED(index)
    if (action == Qt::IgnoreAction)
        return true;
    // Songs are only ever copied onto a playlist: were a move taken, the source view would
    // remove the rows it dragged.
    if (action == Qt::MoveAction)
        return false;
    const QString type = QString::fromLatin1(TLSongModel::SongListMimeType);
    if (!data || !data->hasFormat(type))
        return false;
    // A drop between two playlists lands on "PLAYLISTS" itself, which is no playlist.
    if (!parent || !parent->parent() || parent->parent()->text(0) != QLatin1String("PLAYLISTS"))
        return false;
    const QString playlistName = parent->text(0);
    const QVariantList songs = TLSongModel::readSongList(data->data(type));
    for (const QVariant &song : songs)
        emit songDroppedOnPlaylist(playlistName, song);
    return true;
}
