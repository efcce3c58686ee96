#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The media library's index file: JSON, one object with the library's flags and two arrays, of
// its tracks and of its playlists, one entry a line. A library of thousands of albums has an index
// of many megabytes that every script run reads and most write, while a run looks at a few of its
// tracks: a track is read whole only when it is needed, and an entry that did not change is
// written back as the text it was.
class MediaIndex
{
public:
    struct Track
    {
        int trackId = 0;
        int databaseId = 0;
        QString file; // relative to the library folder, "/" separated
        QString name;
        QString artist;
        QString genre;
        QString album;
        bool excludeFromShuffle = false;
        bool modifiable = true;
        bool artwork = false;
        double seconds = 0.0;
        // The absolute path of the file the track was made from; empty in an index that did not
        // keep it.
        QString source;
    };

    struct Playlist
    {
        int playlistId = 0;
        QString name;
        QString file; // the playlist's .m3u8 file, relative to the library folder
        QList<int> tracks; // database IDs, in playlist order
    };

    // Where an entry's text stands in the file.
    struct Span
    {
        qsizetype offset = -1;
        qsizetype length = 0;
        bool isObject = true; // an entry that is no object reads as an empty one
        bool isValid() const { return offset >= 0; }
    };

    struct TrackEntry
    {
        Span span;
        int databaseId = 0;
        QString file;
    };

    struct PlaylistEntry
    {
        Span span;
        Playlist playlist;
    };

    // What the index says of the library as a whole.
    struct Flags
    {
        bool available = true;
        int sourceId = 1;
        int nextId = 100;
        int nextDatabaseId = 1;
        QString currentEncoder;
        int selectedPlaylist = 0;
    };

    struct Contents : Flags
    {
        QList<TrackEntry> tracks; // of each only what finds it: the rest is read by readTrack
        QList<PlaylistEntry> playlists;
    };

    // The library's flags, its playlists, and the database ID and file of each track. False when
    // json is no JSON object. A key that is missing, or whose value is of another type, keeps what
    // contents held; keys of no meaning here are passed over.
    static bool read(const QByteArray &json, Contents &contents);
    // The whole track, or playlist, whose entry stands at span in json.
    static Track readTrack(const QByteArray &json, const Span &span);
    static Playlist readPlaylist(const QByteArray &json, const Span &span);

    // Writes an index: the flags, then the entries of each array in order, each one either a
    // value or the text of an entry as it was read.
    class Writer
    {
    public:
        Writer(const Flags &flags, qsizetype sizeHint);
        void beginTracks();
        void beginPlaylists();
        void add(const Track &track);
        void add(const Playlist &playlist);
        void addAsRead(const QByteArray &json, const Span &span);
        QByteArray finish();

    private:
        void nextEntry();
        void endArray();

        QByteArray out;
        bool inArray = false;
        bool firstEntry = true;
    };
};
