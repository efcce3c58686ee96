#pragma once

#include <QString>
#include <QUrl>

// The names of store files come from the store's listing, that is from another computer. Only a
// plain name is taken as a file of the Download folder and as the last segment of a download
// address: a name that names a folder, climbs out of the Download folder or carries characters
// that change what the address asks for never reaches the disk or the server.
class StoreFileName
{
public:
    // Not empty, not "." or "..", without "/" or "\" and without control or format characters; no
    // blank at its start or end and no dot at its end; at most 255 bytes of UTF-8.
    static bool isPlain(const QString &name);

    // The store folder's address with the name as one more path segment, percent-encoded, so that
    // "#", "?", "%" and ";" are parts of the file name; the folder's user information stays.
    static QUrl downloadUrl(const QUrl &folder, const QString &name);
};
