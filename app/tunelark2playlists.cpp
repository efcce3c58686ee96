// The media bar's navigation, the playlists and the Edit menu of the main window.

#include "app/tunelark2.h"

void Tunelark2::mediaBarItemActivated(QTreeWidgetItem *, int)
{
}

void Tunelark2::mediaBarItemDoubleClicked(QTreeWidgetItem *, int)
{
}

void Tunelark2::mediaBarItemChanged(QTreeWidgetItem *, int)
{
}

void Tunelark2::menuFileAddPlaylist()
{
}

void Tunelark2::addPlaylist(QString)
{
}

void Tunelark2::renamePlaylistModel(QString, QString)
{
}

void Tunelark2::removeSelectedPlaylist()
{
}

void Tunelark2::playlistGotSongInfo(QString, QVariant)
{
}

void Tunelark2::menuEditSelectAll()
{
}

void Tunelark2::menuEditSelectNone()
{
}

void Tunelark2::menuEditDelete()
{
}

void Tunelark2::deleteSelectedSongs()
{
}
