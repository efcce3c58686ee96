#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <limits>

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
        int trackId = 0;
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
        // The members of no meaning here (another program's, or a later version's), each as its
        // text "key": value stood, every one after a ", ": written back with the flags.
        QByteArray otherMembers;
    };

    struct Contents : Flags
    {
        QList<TrackEntry> tracks; // of each only what finds it: the rest is read by readTrack
        QList<PlaylistEntry> playlists;
    };

    // The library's flags, its playlists, and the database ID and file of each track. False when
    // json is no JSON object (a UTF-8 byte-order mark before it is passed over), or nests deeper
    // than maxNesting. A key that is missing, or whose value is of another type, keeps what
    // contents held; keys of no meaning here are kept in otherMembers. The counters come out above
    // every ID up to mostId that the entries hold, and at most one above mostId.
    static bool read(const QByteArray &json, Contents &contents);

    // The same reading, handing each entry over as it is read rather than keeping it: a library
    // of thousands of albums is read once per script run. An array that begins voids what an
    // earlier array of the same key gave.
    class Reading
    {
    public:
        virtual ~Reading() = default;
        virtual void beginTracks() = 0;
        virtual void track(TrackEntry &entry) = 0;
        virtual void beginPlaylists() = 0;
        virtual void playlist(PlaylistEntry &entry) = 0;
    };
    static bool read(const QByteArray &json, Flags &flags, Reading &reading);
    // Arrays and objects within one another, the index's own object counted: each level costs the
    // reader a little of its stack, and a library's own index needs four.
    static constexpr int maxNesting = 256;
    // The most bytes an index may have. A million tracks, more than any player holds, take some
    // 297 MB in the library's own writing (`tunelark-bench medialibrary FOLDER --make 83334`
    // shows it), and the bound is 1.8 times that, room for longer names. A larger index is damaged
    // or made up, and reading it whole would cost the run as much memory, or end the run where
    // there is not that much.
    static constexpr qint64 maxBytes = qint64(512) << 20;
    // The bound by which the library both reads and writes its index, so that it never writes one
    // that it would then refuse to read: maxBytes, or fewer bytes where the environment's
    // TUNELARK_MEDIA_INDEX_BOUND names fewer, which lets a test meet the bound without half a
    // gibibyte of index. It is never raised.
    static qint64 bound()
    {
        bool ok = false;
        const qint64 lower = qEnvironmentVariable("TUNELARK_MEDIA_INDEX_BOUND").toLongLong(&ok);
        return ok && lower > 0 && lower < maxBytes ? lower : maxBytes;
    }
    // The largest ID of a track or playlist of the library. The library hands out IDs one after the
    // other and never reaches it; an entry of a higher one is another program's, or made up, and
    // is set aside, or one at the largest int would leave no ID to hand out at all, and every
    // later sync would fail.
    static constexpr int mostId = std::numeric_limits<int>::max() / 2;
    static bool idInRange(qint64 id) { return id <= mostId; }
    // The whole track, or playlist, whose entry stands at span in json.
    static Track readTrack(const QByteArray &json, const Span &span);
    static Playlist readPlaylist(const QByteArray &json, const Span &span);

    // Writes an index: the flags with the members of no meaning here, then the entries of each
    // array in order, each one either a value or the text of an entry as it was read.
    class Writer
    {
    public:
        explicit Writer(const Flags &flags);
        void beginTracks();
        void beginPlaylists();
        void add(const Track &track);
        void add(const Playlist &playlist);
        // The text of json, which must outlive the writer's pieces.
        void addAsRead(const QByteArray &json, const Span &span);
        QByteArray finish();
        // The index in pieces, in their order: entries written back as they were read are views of
        // the text they were read from, a run of them with the writer's own separators one view,
        // so an index of many megabytes is neither copied nor held twice.
        QList<QByteArray> finishInPieces();

    private:
        void nextEntry();
        void endArray();
        void takeOwnText();

        QList<QByteArray> pieces;
        QByteArray own; // the writer's own text since the last view
        const QByteArray *viewed = nullptr; // the text the last piece is a view of
        qsizetype viewStart = 0;
        qsizetype viewEnd = 0;
        bool inArray = false;
        bool firstEntry = true;
    };
};
