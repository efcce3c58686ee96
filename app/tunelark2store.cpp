// Import into the library and the downloads from the store.

#include "app/tunelark2.h"

void Tunelark2::menuFileImportToLibrary()
{
}

void Tunelark2::importAlbumPackages(const QStringList &)
{
}

void Tunelark2::menuActionsCheckForDownloads()
{
}

void Tunelark2::menuActionsDownloadSelectedAlbum()
{
}
