#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QRecursiveMutex>
#include <QSet>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "tools/cscript/mediaindex.h"

class QFile;
class LockFile;
class IndexText;

// The media library behind the automation object: real files in one folder, so that a music
// player sees what was synced. Tracks are files in subfolders, every playlist is also an .m3u8
// file listing its tracks by relative path, and a small index keeps the object IDs, the playlists
// and the flags between runs.
//
// A script run reads the index once and works on it in memory. Its first change takes the
// library's lock, which it keeps to the end of the run (reading the index again if another host
// replaced it meanwhile), and commit() then writes what the run changed: the tracks' files first,
// then the playlist files, then the index, each made whole under a temporary name and renamed into
// place. So several hosts may use one library, a run that fails to write or is stopped leaves the
// library as it was, and the index never names a file that was not written.
//
// The index may come from another computer. An entry whose file would lie outside the library
// folder is never used and is written back as it came; nothing outside the folder is read,
// written or removed.
class MediaLibrary
{
public:
    using Track = MediaIndex::Track;
    using Playlist = MediaIndex::Playlist;

    // The library's flags (available, sourceId, nextId, nextDatabaseId, currentEncoder,
    // selectedPlaylist), its tracks and its playlists.
    class State : public MediaIndex::Flags
    {
    public:
        const Track *track(int databaseId) const;
        // For changing the texts and flags; a track's IDs and file stay as they were added.
        Track *track(int databaseId);
        const Track *trackWithFile(const QString &file) const;
        // The playlists in the order they were made.
        qsizetype playlistCount() const { return playlistList.size(); }
        const Playlist &playlistAt(qsizetype position) const { return playlistList.at(position).playlist; }
        const Playlist *playlist(int playlistId) const;
        Playlist *playlist(int playlistId);

        Track *addTrack(const Track &track);
        Playlist *addPlaylist(const Playlist &playlist);
        void removePlaylist(int playlistId);
        // Whether a new track or playlist can still be given IDs that no other one holds: the
        // counters stop at the largest int.
        bool idsLeft() const
        {
            return nextId < std::numeric_limits<int>::max() && nextDatabaseId < std::numeric_limits<int>::max();
        }
        int takeId() { return nextId++; }
        int takeDatabaseId() { return nextDatabaseId++; }

    private:
        friend class MediaLibrary;
        // An entry of the index, read whole only when it is asked for; one that was never given
        // out for a change is written back as it was read. A library of thousands of albums has
        // tens of thousands of them, of which a run reads a few: the entry itself stays small.
        struct StoredTrack
        {
            MediaIndex::Span span; // none for a track of this run
            qsizetype readAt = -1; // the whole track's place in readTracks, once read
            bool changed = false;
        };
        struct StoredPlaylist
        {
            Playlist playlist;
            MediaIndex::Span span;
            bool changed = false;
        };
        // The whole track at that position, read when first asked for.
        Track &stored(qsizetype position) const;
        void reindexPlaylists();

        QByteArray json; // the index as it was read
        std::shared_ptr<const IndexText> jsonText; // where json's bytes lie, when not in json itself
        mutable std::vector<StoredTrack> trackList;
        mutable std::deque<Track> readTracks; // where they are while more are read
        QList<StoredPlaylist> playlistList;
        QHash<int, qsizetype> trackAt; // database ID to position in trackList
        QHash<QString, int> trackFiles; // file to database ID
        QHash<int, qsizetype> playlistPositions;
        QSet<int> changedTracks;
        QStringList removedPlaylistFiles;
        // Entries of the index that are not used, as they came.
        QList<MediaIndex::Span> foreignTracks;
        QList<MediaIndex::Span> foreignPlaylists;
    };

    // Why an operation did not happen; the automation object turns each into its error number.
    enum class Failure {
        None,
        Unreachable, // the folder is missing or marked unavailable
        // the index is damaged, nests too deep, is larger than MediaIndex::bound(), is no regular
        // file, or is a link leading outside the folder or to nothing
        IndexUnreadable,
        // the run's changes would take the index past MediaIndex::bound(): none of them is written
        IndexTooLarge,
        LockUnavailable, // another host held the lock too long, or what lies in its place cannot be replaced
        Unwritable, // a file of the library could not be written, or would lie outside it
        ObjectDeleted, // the playlist or track is no longer in the library
        NotModifiable, // the track is marked not modifiable
        InvalidArgument,
    };

    explicit MediaLibrary(const QString &folder);
    // A run that was not committed leaves none of its temporary files behind.
    ~MediaLibrary();

    MediaLibrary(const MediaLibrary &) = delete;
    MediaLibrary &operator=(const MediaLibrary &) = delete;

    QString folder() const { return libraryFolder; }
    QString absolutePath(const QString &relativeFile) const;
    // Whether the file or folder, relative to the library folder, lies inside it once "..",
    // links and absolute paths are taken into account. What does not exist yet is judged by the
    // part of the path that does.
    bool staysInside(const QString &relativeFile) const;
    // Whether a track's file, as the index names it, can take the track's data: not when the file
    // in the library is a link leading outside the folder. Such a track is left as it is, which is
    // told once on standard error.
    bool trackFileUsable(const QString &relativeFile) const;

    // Works on the library as this run sees it.
    Failure read(const std::function<Failure(const State &)> &work);
    // Works on the library under its lock, kept to the commit. A work makes its checks before it
    // changes anything: one that fails must leave the state as it found it. A work after which the
    // index would pass the bound fails the whole run: what it changed is forgotten, and every
    // later call, the commit included, fails as well.
    Failure modify(const std::function<Failure(State &)> &work);

    // At the commit the track's file is made from the file at path, which is removed afterwards
    // when it is a partial file of this run (an encoding).
    void setTrackData(int databaseId, const QString &path, bool partial);
    // The file that holds the track's audio as this run sees it; empty when its file in the library
    // leads outside the folder.
    QString trackData(const Track &track) const;
    // The track's file takes its tags at the commit, however many of them the run sets: each
    // writing copies the whole file. The picture, when given, replaces the one to be written.
    void tagAtCommit(int databaseId, const QByteArray &picture = QByteArray());
    // A new name for a partial file of this process, in the library folder.
    QString newPartialPath() const;

    // Writes what the run changed and gives up the lock. On a failure nothing of it is written
    // (what could not be written is told on standard error).
    Failure commit();

    // The library's folder: the folder named by TUNELARK_MEDIA_LIBRARY, else the media-library
    // folder of Tunelark's settings.
    static QString configuredFolder();
    // A name that can be one path component of a library file with a suffix of suffixBytes bytes
    // and a " (2)" after it: no separators, no control characters, not hidden, and short enough
    // in the file system's UTF-8 bytes.
    static QString fileComponent(const QString &name, int suffixBytes = 0);

    static const char *indexFileName;

private:
    struct TrackData
    {
        QString path;
        bool partial = false;
    };
    struct IndexFile
    {
        bool exists = false;
        qint64 device = 0;
        qint64 inode = 0;
        qint64 size = 0;
        qint64 modified = 0; // nanoseconds
        bool operator==(const IndexFile &other) const;
    };

    Failure ensureLoaded();
    Failure load(State &state);
    IndexFile indexFile() const;
    bool takeLock(Failure &failure);
    void releaseLock();
    // Forgets what the run changed, its partial files with it.
    void dropChanges();
    void removeStalePartialFiles() const;
    // The names of what lies in the library's own folder, links included.
    QSet<QString> namesInFolder() const;
    // What staysInside() said of the folders of the index's files, each asked once; the files of
    // one folder mostly come one after another.
    struct FolderChecks
    {
        QHash<QString, bool> inside;
        QString last;
        bool lastInside = false;
    };
    bool usable(const QString &name, const QString &file, bool isPlaylist, FolderChecks &folders) const;
    bool changedForPlaylists(int databaseId) const;
    // The files that the playlists not given one yet would be given now, by playlist ID.
    QHash<int, QString> newPlaylistFiles() const;
    void namePlaylistFiles();
    QString playlistText(const Playlist &playlist) const;
    // The playlist as the index writes it anew, with the file playlistFiles gives it when it has
    // none yet; none when it is written back as it was read.
    static std::optional<Playlist> playlistAnew(
        const State::StoredPlaylist &entry, const QHash<int, QString> &playlistFiles);
    // The index as the commit would write it, with the playlists of no file yet given the files
    // named.
    QList<QByteArray> indexJson(const QHash<int, QString> &playlistFiles = QHash<int, QString>()) const;
    // No fewer bytes than indexJson() would give, found without walking every entry of the index.
    qint64 indexBytesAtMost(const QHash<int, QString> &playlistFiles) const;
    // Whether an index of those pieces can be written: not when it would be larger than the bound
    // the library reads, which is then told on standard error.
    bool fitsTheBound(const QList<QByteArray> &index) const;

    QString libraryFolder;
    const qint64 indexBound = MediaIndex::bound();
    // A change of this run would have taken the index past the bound.
    bool pastTheBound = false;
    mutable QString canonicalFolder; // found when first needed
    mutable QSet<QString> toldUnusable;
    mutable QRecursiveMutex mutex;
    std::unique_ptr<LockFile> lock;
    bool loaded = false;
    bool changed = false;
    bool partialFilesSwept = false;
    IndexFile readIndex;
    State state;
    QHash<int, TrackData> newData;
    QMap<int, QByteArray> pendingTags; // database ID to the picture to write, or none
};
