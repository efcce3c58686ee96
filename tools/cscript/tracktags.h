#pragma once

#include <QByteArray>
#include <QString>

// What a track's file says about it, in its own tags. An empty picture keeps the file's own.
struct TrackTags
{
    QString title;
    QString artist;
    QString album;
    QString genre;
    QByteArray picture; // JPEG or PNG data
};
