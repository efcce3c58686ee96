// The song records, the album library and the General MIDI library of the main window.

#include "app/tunelark2.h"

QVariant Tunelark2::makeBinSongInfo(AlbumArchive *, int) const
{
    return QVariant();
}

QVariant Tunelark2::makeMidiSongInfo(CMidiFileParser *) const
{
    return QVariant();
}

QVariantList Tunelark2::songInfos(QStandardItemModel *) const
{
    return QVariantList();
}

void Tunelark2::loadAlbumLibrary()
{
}

void Tunelark2::loadMidiLibrary()
{
}

void Tunelark2::albumSelected(QModelIndex)
{
}

void Tunelark2::deleteSelectedAlbums()
{
}

bool Tunelark2::removeDirectoryTree(const QString &)
{
    return false;
}
