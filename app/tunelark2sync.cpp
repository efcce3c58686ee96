// The conversion drivers and the sync of albums, playlists and songs to the media library.

#include "app/tunelark2.h"

void Tunelark2::menuActionsSyncToiTunes()
{
}

int Tunelark2::syncSongsToItunes(TLSongModel *, const QString &, const QString &)
{
    return 0;
}

QVariantList Tunelark2::extractSongs(TLSongModel *, const QString &)
{
    return QVariantList();
}

QVariantList Tunelark2::convertSongsToWav(const QVariantList &, const QString &)
{
    return QVariantList();
}

int Tunelark2::convertAlbumSong(const QString &, const QString &)
{
    return 0;
}

int Tunelark2::convertMidiSong(const QString &, const QString &)
{
    return 0;
}

int Tunelark2::convertAudioSong(const QVariant &, const QString &, const QString &)
{
    return 0;
}
