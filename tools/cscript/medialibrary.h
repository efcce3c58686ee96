#pragma once

#include <QList>
#include <QString>

#include <functional>

// The media library behind the automation object: real files in one folder, so that a music
// player sees what was synced. Tracks are files in subfolders, every playlist is also an .m3u8
// file listing its tracks by relative path, and a small index keeps the object IDs, the playlists
// and the flags between runs.
//
// Nothing is cached: every operation takes the library's lock, reads the index afresh, works on it
// and writes it back through a new file renamed over the old one. So several script hosts may use
// one library at once, and a host stopped at any point leaves the old index or the new one.
class MediaLibrary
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
    };

    struct Playlist
    {
        int playlistId = 0;
        QString name;
        QString file; // the playlist's .m3u8 file, relative to the library folder
        QList<int> tracks; // database IDs, in playlist order
    };

    struct State
    {
        bool available = true;
        int sourceId = 1;
        int nextId = 100;
        int nextDatabaseId = 1;
        QString currentEncoder;
        int selectedPlaylist = 0;
        QList<Track> tracks;
        QList<Playlist> playlists;

        Track *track(int databaseId);
        const Track *track(int databaseId) const;
        Track *trackWithFile(const QString &file);
        const Track *trackWithFile(const QString &file) const;
        Playlist *playlist(int playlistId);
        const Playlist *playlist(int playlistId) const;
        int takeId() { return nextId++; }
    };

    // Why an operation did not happen; the automation object turns each into its error number.
    enum class Failure {
        None,
        Unreachable,   // the folder is missing, its index unreadable, or it is marked unavailable
        Busy,          // another host held the lock too long
        Unwritable,    // the index or a playlist file could not be written
        ObjectDeleted, // the playlist or track is no longer in the library
        NotModifiable, // the track is marked not modifiable
        InvalidArgument,
    };

    explicit MediaLibrary(const QString &folder);

    QString folder() const { return libraryFolder; }
    QString absolutePath(const QString &relativeFile) const;

    // Reads the current state; the index is only ever replaced whole, so this needs no lock.
    Failure read(const std::function<Failure(const State &)> &work) const;
    // Reads the current state and works on what it names while no other host changes it.
    Failure readLocked(const std::function<Failure(const State &)> &work) const;
    // Runs work on the current state under the lock and, when it succeeds, writes the index and
    // every playlist file that changed, and removes the files of deleted playlists. A work that
    // fails changes nothing on disk.
    Failure modify(const std::function<Failure(State &)> &work) const;

    // The library's folder: the folder named by TUNELARK_MEDIA_LIBRARY, else the media-library
    // folder of Tunelark's settings.
    static QString configuredFolder();
    // A name that can be one path component of a library file: no separators, no control
    // characters, not hidden.
    static QString fileComponent(const QString &name);

    static const char *indexFileName;

private:
    Failure locked(const std::function<Failure()> &work) const;
    Failure load(State &state) const;
    Failure save(const State &before, const State &after) const;
    QString playlistText(const State &state, const Playlist &playlist) const;
    void namePlaylistFiles(State &state) const;

    QString libraryFolder;
};
