// The media bar's navigation, the playlists and the Edit menu of the main window.

#include "app/tunelark2.h"

#include <QFile>
#include <QIcon>
#include <QItemSelectionModel>
#include <QTreeWidgetItem>

#include "jobs/outsidetext.h"

namespace {

const QString libraryText = QStringLiteral("LIBRARY");
const QString playlistsText = QStringLiteral("PLAYLISTS");

// Rows of a playlist can be dragged within it and dropped on.
constexpr Qt::ItemFlags playlistSongFlags =
    Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled | Qt::ItemIsEnabled;

// The top-level "PLAYLISTS" item, found as adding and dropping always have.
QTreeWidgetItem *playlistsItem(QTreeWidget *bar)
{
    for (int i = 0; i < bar->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = bar->topLevelItem(i);
        if (item->text(0).compare(playlistsText, Qt::CaseInsensitive) == 0)
            return item;
    }
    return nullptr;
}

// Plain character-code order, capitals first: the order of the playlist map's keys too.
void sortPlaylistItems(QTreeWidgetItem *playlists)
{
    playlists->sortChildren(0, Qt::AscendingOrder);
}

} // namespace

// ---- media bar

void Tunelark2::mediaBarItemActivated(QTreeWidgetItem *item, int column)
{
    if (!item || column == -1 || !item->parent())
        return;
    const QString parent = item->parent()->text(0);
    const QString text = item->text(0);
    if (parent == libraryText) {
        if (text == QLatin1String("Music Albums")) {
            ui.stackedWidget->setCurrentWidget(ui.libraryMusicPage);
        } else if (text == QLatin1String("General MIDI")) {
            ui.stackedWidget->setCurrentWidget(ui.playlistsPage);
            showInPlaylistView(&generalMidiModel);
        } else if (text == QLatin1String("Downloads")) {
            ui.stackedWidget->setCurrentWidget(ui.libraryDownloadsPage);
        }
    } else if (parent == playlistsText) {
        ui.stackedWidget->setCurrentWidget(ui.playlistsPage);
        showInPlaylistView(playlists.value(text));
    }
}

void Tunelark2::showInPlaylistView(QAbstractItemModel *model)
{
    QItemSelectionModel *previous = ui.playlistView->selectionModel();
    if (ui.playlistView->model() == model)
        return;
    ui.playlistView->setModel(model);
    // The view makes a selection model for every model it is given and leaves the old one to us.
    delete previous;
    ui.playlistView->applyColumnWidths();
}

// ---- playlists

bool Tunelark2::isPlaylistItem(const QTreeWidgetItem *item)
{
    return item && item->parent() && item->parent()->text(0) == playlistsText;
}

void Tunelark2::menuFileAddPlaylist()
{
    bool ok = false;
    const QString name = prompts.getText(this, tr("Add Playlist"),
                                         QStringLiteral("%1").arg(tr("Enter a new Playlist name:"), -80), &ok);
    if (ok && !name.isEmpty())
        addPlaylist(name);
}

void Tunelark2::addPlaylist(QString name)
{
    if (playlists.contains(name))
        return;
    QTreeWidgetItem *root = playlistsItem(ui.MediaBar);
    if (!root)
        return;
    // Made whole before it joins the tree, so that no change of it reaches the rename slot.
    QTreeWidgetItem *item = new QTreeWidgetItem(QStringList{name});
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    item->setIcon(0, QIcon(QStringLiteral(":/images/32x32/note_edit.png")));
    root->addChild(item);
    sortPlaylistItems(root);
    ui.MediaBar->collapseAll();
    ui.MediaBar->expandAll();
    playlists.insert(name, new TLSongModel);
}

void Tunelark2::mediaBarItemDoubleClicked(QTreeWidgetItem *item, int column)
{
    if (item && column != -1)
        editedPlaylistName = item->text(0);
}

void Tunelark2::mediaBarItemChanged(QTreeWidgetItem *item, int column)
{
    Q_UNUSED(column)
    if (!item || !item->parent())
        return;
    const QString oldName = editedPlaylistName;
    editedPlaylistName.clear();
    if (!isPlaylistItem(item) || oldName.isEmpty())
        return;
    const QString newName = item->text(0);
    if (newName != oldName && playlists.contains(newName)) {
        // Two playlists under one name could be neither shown, synced nor removed apart: the
        // edit is undone and both keep their names.
        item->setText(0, oldName);
        return;
    }
    renamePlaylistModel(oldName, newName);
    sortPlaylistItems(item->parent());
}

void Tunelark2::renamePlaylistModel(QString oldName, QString newName)
{
    if (!playlists.contains(oldName) || playlists.contains(newName))
        return;
    playlists.insert(newName, playlists.take(oldName));
}

void Tunelark2::removeSelectedPlaylist()
{
    const QList<QTreeWidgetItem *> selected = ui.MediaBar->selectedItems();
    for (QTreeWidgetItem *item : selected) {
        if (!isPlaylistItem(item))
            continue;
        const QString name = item->text(0);
        const QMessageBox::StandardButton answer = askPerson(QMessageBox::Question, tr("Confirm delete of playlist"),
            tr("Are you sure you want to delete %1?").arg(OutsideText::shortened(name)),
            QMessageBox::Ok | QMessageBox::Cancel);
        if (answer != QMessageBox::Ok)
            continue;

        TLSongModel *model = playlists.take(name);
        showInPlaylistView(playlists.isEmpty() ? nullptr : playlists.first());
        if (model) {
            model->disconnect();
            delete model;
        }
        QTreeWidgetItem *root = item->parent();
        root->removeChild(item);
        delete item;
        ui.MediaBar->setCurrentItem(root->childCount() > 0 ? root->child(0) : root);
    }
}

void Tunelark2::playlistGotSongInfo(QString playlistName, QVariant songInfo)
{
    QTreeWidgetItem *root = playlistsItem(ui.MediaBar);
    if (!root)
        return;
    bool named = false;
    for (int i = 0; i < root->childCount() && !named; ++i)
        named = root->child(i)->text(0) == playlistName;
    TLSongModel *model = playlists.value(playlistName);
    if (named && model)
        model->appendSong(songInfo, playlistSongFlags);
}

// ---- Edit menu

QAbstractItemView *Tunelark2::focusedSongView() const
{
    for (QAbstractItemView *view : {static_cast<QAbstractItemView *>(ui.AlbumTable),
                                    static_cast<QAbstractItemView *>(ui.playlistView),
                                    static_cast<QAbstractItemView *>(ui.SongTable)}) {
        if (view->hasFocus())
            return view;
    }
    return nullptr;
}

void Tunelark2::menuEditSelectAll()
{
    if (QAbstractItemView *view = focusedSongView())
        view->selectAll();
}

void Tunelark2::menuEditSelectNone()
{
    QAbstractItemView *view = focusedSongView();
    if (view && view->selectionModel())
        view->selectionModel()->clearSelection();
}

void Tunelark2::menuEditDelete()
{
    if (ui.AlbumTable->hasFocus())
        deleteSelectedAlbums();
    else if (ui.MediaBar->hasFocus())
        removeSelectedPlaylist();
    else if (ui.playlistView->hasFocus())
        deleteSelectedSongs();
}

void Tunelark2::deleteSelectedSongs()
{
    // What the view shows decides, not what the media bar has selected: with nothing selected
    // there, the General MIDI list and a playlist would otherwise be taken for each other.
    TLSongModel *model = qobject_cast<TLSongModel *>(ui.playlistView->model());
    if (!model)
        return;
    const bool generalMidi = model == &generalMidiModel;
    bool yesToAll = false;
    for (;;) {
        QItemSelectionModel *selection = ui.playlistView->selectionModel();
        const QModelIndexList rows = selection->selectedRows(0);
        if (rows.isEmpty())
            return;
        const QModelIndex first = rows.first();
        const QVariant record = first.data(TLSongModel::SongInfoRole);
        if (!record.isValid())
            return;
        const QVariantMap song = record.toMap();

        if (generalMidi) {
            // The title comes from the file.
            const QString question = QStringLiteral("<nobr>Delete <b>%1</b> ?</nobr>")
                                         .arg(asText(song.value(QStringLiteral("title")).toString()));
            const OneByOne answer = askOneByOne(tr("Confirm delete of midi"), question, yesToAll);
            if (answer == OneByOne::Stop)
                return;
            if (answer == OneByOne::Skip) {
                selection->select(first, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
                continue;
            }
        }
        // A playlist only loses the row; the General MIDI list loses the song's file as well.
        if (generalMidi && song.value(QStringLiteral("infoType")).toString() == QLatin1String("midi"))
            QFile::remove(song.value(QStringLiteral("sourceFilePath")).toString());
        model->removeRow(first.row());
    }
}
