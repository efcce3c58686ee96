#include "tools/cscript/medialibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSet>
#include <QSettings>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <dirent.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "engine/package/lockfile.h"
#include "engine/package/regularfile.h"
#include "engine/package/workfile.h"
#include "tools/cscript/filerewrite.h"
#include "tools/cscript/indextext.h"
#include "tools/cscript/tagwriter.h"

const char *MediaLibrary::indexFileName = ".medialibrary.json";

namespace {

const char *lockFileName = ".medialibrary.lock";
const QString defaultEncoder = QStringLiteral("AAC Encoder");
// Longer than any one operation holds the lock, shorter than the bridge waits for a step.
const int lockWaitMsecs = 20000;
// The file systems of the players' owners take names of 255 bytes; a " (99999)" must still fit.
const int longestNameBytes = 255;
const int numberRoomBytes = 8;
const int playlistSuffixBytes = 5; // ".m3u8"

// The partial files of a host: hidden in the library folder and named after the process that
// writes them, so a later host can tell the ones whose writer is gone.

// A line of a playlist file holds no line end of the text it shows.
QString oneLine(QString text)
{
    for (QChar &c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    }
    return text;
}

int utf8Bytes(char32_t codePoint)
{
    return codePoint < 0x80 ? 1 : codePoint < 0x800 ? 2 : codePoint < 0x10000 ? 3 : 4;
}

// A path of the index as the library's own writer makes them: relative, "/" separated, every
// component a plain name (never "..", never hidden like the library's own files).
bool plainRelativePath(const QString &file)
{
    if (file.isEmpty() || file.startsWith(QLatin1Char('/')))
        return false;
    bool componentStart = true;
    for (const QChar c : file) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F ||
            (componentStart && (c == QLatin1Char('.') || c == QLatin1Char('/'))))
            return false;
        componentStart = c == QLatin1Char('/');
    }
    return !componentStart;
}

// Asked of every track of the index at each run: the suffix is compared by hand.
bool isTrackFile(const QString &file)
{
    const qsizetype size = file.size();
    if (size < 4 || file.at(size - 4) != QLatin1Char('.'))
        return false;
    char suffix[4] = {};
    for (int i = 0; i < 3; ++i) {
        const char16_t c = file.at(size - 3 + i).unicode();
        suffix[i] = c < 0x80 ? char(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c) : '\0';
    }
    return qstrcmp(suffix, "wav") == 0 || qstrcmp(suffix, "mp3") == 0 || qstrcmp(suffix, "m4a") == 0;
}

// What is at the path itself, a link not followed.
bool entryExists(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

// ---- the state

MediaLibrary::Track &MediaLibrary::State::stored(qsizetype position) const
{
    StoredTrack &entry = trackList[size_t(position)];
    if (entry.readAt < 0) {
        readTracks.push_back(MediaIndex::readTrack(json, entry.span));
        entry.readAt = qsizetype(readTracks.size()) - 1;
    }
    return readTracks[size_t(entry.readAt)];
}

const MediaLibrary::Track *MediaLibrary::State::track(int databaseId) const
{
    const qsizetype at = trackAt.value(databaseId, -1);
    return at < 0 ? nullptr : &stored(at);
}

MediaLibrary::Track *MediaLibrary::State::track(int databaseId)
{
    const qsizetype at = trackAt.value(databaseId, -1);
    if (at < 0)
        return nullptr;
    Track &whole = stored(at);
    trackList[size_t(at)].changed = true;
    changedTracks.insert(databaseId);
    return &whole;
}

const MediaLibrary::Track *MediaLibrary::State::trackWithFile(const QString &file) const
{
    const auto found = trackFiles.constFind(file);
    return found == trackFiles.constEnd() ? nullptr : track(found.value());
}

const MediaLibrary::Playlist *MediaLibrary::State::playlist(int playlistId) const
{
    const qsizetype at = playlistPositions.value(playlistId, -1);
    return at < 0 ? nullptr : &playlistList.at(at).playlist;
}

MediaLibrary::Playlist *MediaLibrary::State::playlist(int playlistId)
{
    const qsizetype at = playlistPositions.value(playlistId, -1);
    if (at < 0)
        return nullptr;
    playlistList[at].changed = true;
    return &playlistList[at].playlist;
}

MediaLibrary::Track *MediaLibrary::State::addTrack(const Track &track)
{
    trackAt.insert(track.databaseId, qsizetype(trackList.size()));
    trackFiles.insert(track.file, track.databaseId);
    changedTracks.insert(track.databaseId);
    readTracks.push_back(track);
    trackList.push_back(StoredTrack { MediaIndex::Span(), qsizetype(readTracks.size()) - 1, true });
    return &readTracks.back();
}

MediaLibrary::Playlist *MediaLibrary::State::addPlaylist(const Playlist &playlist)
{
    playlistPositions.insert(playlist.playlistId, playlistList.size());
    playlistList.append(StoredPlaylist { playlist, MediaIndex::Span(), true });
    return &playlistList.last().playlist;
}

void MediaLibrary::State::removePlaylist(int playlistId)
{
    const qsizetype at = playlistPositions.value(playlistId, -1);
    if (at < 0)
        return;
    const StoredPlaylist &entry = playlistList.at(at);
    if (entry.span.isValid() && !entry.playlist.file.isEmpty())
        removedPlaylistFiles << entry.playlist.file;
    playlistList.removeAt(at);
    reindexPlaylists();
}

void MediaLibrary::State::reindexPlaylists()
{
    playlistPositions.clear();
    for (qsizetype i = 0; i < playlistList.size(); ++i)
        playlistPositions.insert(playlistList.at(i).playlist.playlistId, i);
}

// ---- the library

bool MediaLibrary::IndexFile::operator==(const IndexFile &other) const
{
    return exists == other.exists && device == other.device && inode == other.inode && size == other.size &&
        modified == other.modified;
}

MediaLibrary::MediaLibrary(const QString &folder)
    : libraryFolder(folder)
{
}

MediaLibrary::~MediaLibrary()
{
    QMutexLocker locker(&mutex);
    dropChanges();
    releaseLock();
}

QString MediaLibrary::configuredFolder()
{
    const QString overridden = qEnvironmentVariable("TUNELARK_MEDIA_LIBRARY");
    if (!overridden.isEmpty())
        return overridden;
    QSettings settings(QStringLiteral("Keyharbor"), QStringLiteral("Tunelark"));
    return settings.value(QStringLiteral("folder/itunes")).toString();
}

QString MediaLibrary::fileComponent(const QString &name, int suffixBytes)
{
    QString whole = name;
    for (QChar &c : whole) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c == QLatin1Char('/'))
            c = QLatin1Char('_');
    }
    // The library's own files are hidden; no track or playlist file may look like one of them.
    if (whole.isEmpty() || whole.startsWith(QLatin1Char('.')))
        whole.prepend(QLatin1Char('_'));
    // Cut by the bytes the file system counts, never inside a character.
    const int budget = longestNameBytes - suffixBytes - numberRoomBytes;
    int bytes = 0;
    qsizetype end = 0;
    while (end < whole.size()) {
        qsizetype next = end + 1;
        char32_t codePoint = whole.at(end).unicode();
        if (whole.at(end).isHighSurrogate() && next < whole.size() && whole.at(next).isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(whole.at(end), whole.at(next));
            ++next;
        }
        bytes += utf8Bytes(codePoint);
        if (bytes > budget)
            break;
        end = next;
    }
    return whole.left(end);
}

QString MediaLibrary::absolutePath(const QString &relativeFile) const
{
    return libraryFolder + QLatin1Char('/') + relativeFile;
}

bool MediaLibrary::staysInside(const QString &relativeFile) const
{
    if (!plainRelativePath(relativeFile))
        return false;
    if (canonicalFolder.isEmpty())
        canonicalFolder = QFileInfo(libraryFolder).canonicalFilePath();
    if (canonicalFolder.isEmpty())
        return false;
    // The part of the path that exists decides: a link anywhere in it, the last one included,
    // must lead back into the folder. A link that leads nowhere would create its target.
    QString path = canonicalFolder;
    for (const QString &component : relativeFile.split(QLatin1Char('/'))) {
        path += QLatin1Char('/') + component;
        struct stat info
        {
        };
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
            return errno == ENOENT;
        if (S_ISLNK(info.st_mode)) {
            const QString canonical = QFileInfo(path).canonicalFilePath();
            return canonical == canonicalFolder || canonical.startsWith(canonicalFolder + QLatin1Char('/'));
        }
    }
    return true;
}

bool MediaLibrary::trackFileUsable(const QString &relativeFile) const
{
    QMutexLocker locker(&mutex);
    if (staysInside(relativeFile))
        return true;
    if (!toldUnusable.contains(relativeFile)) {
        toldUnusable.insert(relativeFile);
        std::fprintf(stderr,
            "cscript: the file \"%s\" of a track of the library's index leads outside the library; the track is "
            "left as it is\n",
            qPrintable(relativeFile));
    }
    return false;
}

MediaLibrary::IndexFile MediaLibrary::indexFile() const
{
    IndexFile file;
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(absolutePath(QLatin1String(indexFileName))).constData(), &info) != 0)
        return file;
    file.exists = true;
    file.device = qint64(info.st_dev);
    file.inode = qint64(info.st_ino);
    file.size = qint64(info.st_size);
    file.modified = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return file;
}

bool MediaLibrary::usable(const QString &name, const QString &file, bool isPlaylist, FolderChecks &folders) const
{
    // A playlist not yet given a file gets one when it is written.
    if (isPlaylist && file.isEmpty())
        return true;
    bool inside = plainRelativePath(file);
    if (inside && isPlaylist)
        inside = !file.contains(QLatin1Char('/')) && file.endsWith(QLatin1String(".m3u8"), Qt::CaseInsensitive);
    if (inside && !isPlaylist)
        inside = isTrackFile(file);
    // Every folder on the way is looked at once, however many tracks lie in it.
    for (qsizetype slash = inside ? file.indexOf(QLatin1Char('/')) : -1; inside && slash > 0;
         slash = file.indexOf(QLatin1Char('/'), slash + 1)) {
        const QStringView folder = QStringView(file).left(slash);
        if (folder != folders.last) {
            folders.last = folder.toString();
            auto known = folders.inside.find(folders.last);
            if (known == folders.inside.end())
                known = folders.inside.insert(folders.last, staysInside(folders.last));
            folders.lastInside = known.value();
        }
        inside = folders.lastInside;
    }
    if (!inside) {
        std::fprintf(stderr,
            "cscript: a %s%s of the library's index names the file \"%s\", which is not one of the "
            "library's own; the entry is left as it is\n",
            isPlaylist ? "playlist" : "track", name.isEmpty() ? "" : qPrintable(QStringLiteral(" \"%1\"").arg(name)),
            qPrintable(file));
    }
    return inside;
}

MediaLibrary::Failure MediaLibrary::load(State &loadedState)
{
    loadedState = State();
    loadedState.currentEncoder = defaultEncoder;
    if (libraryFolder.isEmpty() || !QFileInfo(libraryFolder).isDir())
        return Failure::Unreachable;
    readIndex = indexFile();
    const QString indexPath = absolutePath(QLatin1String(indexFileName));
    // An index that is a link to a file elsewhere is not read: the run fails as on a damaged one,
    // and the link is left as it is. So does a link that leads nowhere, as one to a drive that is
    // not there now: taken for no index, it would be replaced by an index of this run alone, and
    // the library's own would be lost once the drive came back.
    const QFileInfo indexInfo(indexPath);
    if (indexInfo.isSymLink() &&
        !indexInfo.canonicalFilePath().startsWith(QFileInfo(libraryFolder).canonicalFilePath() + QLatin1Char('/')))
        return Failure::IndexUnreadable;
    if (!readIndex.exists)
        return Failure::None;
    // Other programs and computers write in the folder too: a FIFO or a device under the index's
    // name would hold the run for ever.
    const int descriptor = openRegularFile(QFile::encodeName(indexPath).toStdString(), LinkAtPath::Followed);
    if (descriptor < 0)
        return Failure::IndexUnreadable;
    loadedState.jsonText = IndexText::read(descriptor, indexBound);
    ::close(descriptor);
    if (!loadedState.jsonText)
        return Failure::IndexUnreadable;
    loadedState.json = loadedState.jsonText->bytes();

    // The entries are taken as they are read: every one is checked, and those that cannot be used
    // are kept as they came.
    class Taking : public MediaIndex::Reading
    {
    public:
        Taking(const MediaLibrary &library, State &state)
            : library(library)
            , state(state)
        {
        }
        void beginTracks() override
        {
            state.trackList.clear();
            state.trackAt.clear();
            state.trackFiles.clear();
            state.foreignTracks.clear();
            // Room for the entries of the library's own writer, which take some 300 bytes each.
            const qsizetype expected = state.json.size() / 300;
            state.trackList.reserve(size_t(expected));
            state.trackAt.reserve(expected);
            state.trackFiles.reserve(expected);
        }
        void track(MediaIndex::TrackEntry &entry) override
        {
            // Two entries of one ID or one file would answer for each other.
            if (!entry.span.isObject || !MediaIndex::idInRange(entry.trackId) ||
                !MediaIndex::idInRange(entry.databaseId) || state.trackAt.contains(entry.databaseId) ||
                state.trackFiles.contains(entry.file) || !library.usable(QString(), entry.file, false, folders)) {
                state.foreignTracks << entry.span;
                return;
            }
            state.trackAt.insert(entry.databaseId, qsizetype(state.trackList.size()));
            state.trackFiles.insert(entry.file, entry.databaseId);
            state.trackList.push_back(State::StoredTrack { entry.span, -1, false });
        }
        void beginPlaylists() override
        {
            state.playlistList.clear();
            state.playlistPositions.clear();
            state.foreignPlaylists.clear();
            playlistFiles.clear();
        }
        void playlist(MediaIndex::PlaylistEntry &entry) override
        {
            const Playlist &playlist = entry.playlist;
            if (!entry.span.isObject || !MediaIndex::idInRange(playlist.playlistId) ||
                state.playlistPositions.contains(playlist.playlistId) ||
                (!playlist.file.isEmpty() && playlistFiles.contains(playlist.file)) ||
                !library.usable(playlist.name, playlist.file, true, folders)) {
                state.foreignPlaylists << entry.span;
                return;
            }
            playlistFiles.insert(playlist.file);
            state.playlistPositions.insert(playlist.playlistId, state.playlistList.size());
            state.playlistList.append(State::StoredPlaylist { std::move(entry.playlist), entry.span, false });
        }

    private:
        const MediaLibrary &library;
        State &state;
        FolderChecks folders;
        QSet<QString> playlistFiles;
    } taking(*this, loadedState);
    // An index that cannot be read is never written over: its playlists would be lost.
    if (!MediaIndex::read(loadedState.json, loadedState, taking))
        return Failure::IndexUnreadable;
    if (!loadedState.available)
        return Failure::Unreachable;
    return Failure::None;
}

QSet<QString> MediaLibrary::namesInFolder() const
{
    QSet<QString> names;
    DIR *folder = ::opendir(QFile::encodeName(libraryFolder).constData());
    if (!folder)
        return names;
    while (const dirent *entry = ::readdir(folder))
        names.insert(QFile::decodeName(entry->d_name));
    ::closedir(folder);
    return names;
}

void MediaLibrary::removeStalePartialFiles() const
{
    removeStaleWorkFiles(QFile::encodeName(libraryFolder).toStdString());
}

MediaLibrary::Failure MediaLibrary::ensureLoaded()
{
    if (loaded)
        return Failure::None;
    // What a host that was stopped left half written is of no use to anyone.
    if (!partialFilesSwept && QFileInfo(libraryFolder).isDir()) {
        removeStalePartialFiles();
        partialFilesSwept = true;
    }
    const Failure failure = load(state);
    if (failure != Failure::None)
        return failure;
    loaded = true;
    return Failure::None;
}

MediaLibrary::Failure MediaLibrary::read(const std::function<Failure(const State &)> &work)
{
    QMutexLocker locker(&mutex);
    if (pastTheBound)
        return Failure::IndexTooLarge;
    const Failure loadedOrNot = ensureLoaded();
    return loadedOrNot != Failure::None ? loadedOrNot : work(state);
}

bool MediaLibrary::takeLock(Failure &failure)
{
    if (lock)
        return true;
    if (libraryFolder.isEmpty() || !QFileInfo(libraryFolder).isDir()) {
        failure = Failure::Unreachable;
        return false;
    }
    auto taken = std::make_unique<LockFile>(QFile::encodeName(absolutePath(QLatin1String(lockFileName))).toStdString());
    const LockFile::Result result = taken->tryLock(lockWaitMsecs);
    if (result != LockFile::Result::Held) {
        if (result == LockFile::Result::Failed)
            std::fprintf(stderr, "cscript: %s\n", taken->errorText().c_str());
        else
            std::fprintf(
                stderr, "cscript: The lock file %s was held by another host for too long\n", taken->path().c_str());
        failure = Failure::LockUnavailable;
        return false;
    }
    lock = std::move(taken);
    // Another host may have replaced the index since this run read it; nothing of this run is
    // changed yet, so it reads the index again.
    if (loaded && !(indexFile() == readIndex))
        loaded = false;
    return true;
}

void MediaLibrary::releaseLock()
{
    lock.reset();
}

MediaLibrary::Failure MediaLibrary::modify(const std::function<Failure(State &)> &work)
{
    QMutexLocker locker(&mutex);
    if (pastTheBound)
        return Failure::IndexTooLarge;
    Failure failure = Failure::None;
    if (!takeLock(failure))
        return failure;
    failure = ensureLoaded();
    if (failure == Failure::None) {
        failure = work(state);
        changed = changed || failure == Failure::None;
    }
    // Told at the change that makes it, while the script can still hear of it: at the commit the
    // script has ended. The change cannot be taken back alone, so the run fails as a whole.
    if (failure == Failure::None) {
        // Most changes leave the index far below the bound, which is told without writing it.
        const QHash<int, QString> playlistFiles = newPlaylistFiles();
        if (indexBytesAtMost(playlistFiles) > indexBound && !fitsTheBound(indexJson(playlistFiles))) {
            pastTheBound = true;
            dropChanges();
            failure = Failure::IndexTooLarge;
        }
    }
    // Until this run changes something, other hosts need not wait for it.
    if (!changed)
        releaseLock();
    return failure;
}

void MediaLibrary::setTrackData(int databaseId, const QString &path, bool partial)
{
    QMutexLocker locker(&mutex);
    const TrackData old = newData.value(databaseId);
    if (old.partial && old.path != path)
        QFile::remove(old.path);
    newData.insert(databaseId, TrackData { path, partial });
}

QString MediaLibrary::trackData(const Track &track) const
{
    QMutexLocker locker(&mutex);
    const auto found = newData.constFind(track.databaseId);
    if (found != newData.constEnd())
        return found->path;
    return staysInside(track.file) ? absolutePath(track.file) : QString();
}

void MediaLibrary::tagAtCommit(int databaseId, const QByteArray &picture)
{
    QMutexLocker locker(&mutex);
    QByteArray &pending = pendingTags[databaseId];
    if (!picture.isEmpty())
        pending = picture;
}

QString MediaLibrary::newPartialPath() const
{
    // Every partial file lies in the library's own folder, where the next host finds a killed
    // one's at once, however many albums the library holds.
    static std::atomic<int> made { 0 };
    const std::string name = workFilePath(QFile::encodeName(absolutePath(QStringLiteral("medialibrary"))).toStdString(),
        '.' + std::to_string(++made) + ".part");
    return QFile::decodeName(QByteArray::fromStdString(name));
}

void MediaLibrary::dropChanges()
{
    for (const TrackData &data : std::as_const(newData)) {
        if (data.partial)
            QFile::remove(data.path);
    }
    newData.clear();
    pendingTags.clear();
    changed = false;
    loaded = false;
}

QHash<int, QString> MediaLibrary::newPlaylistFiles() const
{
    QHash<int, QString> files;
    // Asked at every change of a run: most runs make no playlist.
    const auto unnamed = [](const State::StoredPlaylist &entry) { return entry.playlist.file.isEmpty(); };
    if (std::none_of(state.playlistList.cbegin(), state.playlistList.cend(), unnamed))
        return files;
    QSet<QString> taken;
    for (const State::StoredPlaylist &entry : std::as_const(state.playlistList))
        taken.insert(entry.playlist.file);
    for (const MediaIndex::Span &foreign : std::as_const(state.foreignPlaylists))
        taken.insert(MediaIndex::readPlaylist(state.json, foreign).file);
    // The file of a playlist this run deleted is free again.
    const QSet<QString> freed(state.removedPlaylistFiles.cbegin(), state.removedPlaylistFiles.cend());
    for (const State::StoredPlaylist &entry : std::as_const(state.playlistList)) {
        const Playlist &playlist = entry.playlist;
        if (!playlist.file.isEmpty())
            continue;
        const QString base = fileComponent(playlist.name, playlistSuffixBytes);
        for (int number = 1;; ++number) {
            const QString candidate =
                (number == 1 ? base : base + QStringLiteral(" (%1)").arg(number)) + QStringLiteral(".m3u8");
            if (!taken.contains(candidate) && (freed.contains(candidate) || !entryExists(absolutePath(candidate)))) {
                files.insert(playlist.playlistId, candidate);
                taken.insert(candidate);
                break;
            }
        }
    }
    return files;
}

void MediaLibrary::namePlaylistFiles()
{
    const QHash<int, QString> files = newPlaylistFiles();
    for (State::StoredPlaylist &entry : state.playlistList) {
        const auto file = files.constFind(entry.playlist.playlistId);
        if (file == files.constEnd())
            continue;
        entry.playlist.file = file.value();
        entry.changed = true;
    }
}

QString MediaLibrary::playlistText(const Playlist &playlist) const
{
    QString text = QStringLiteral("#EXTM3U\n#PLAYLIST:") + oneLine(playlist.name) + QLatin1Char('\n');
    for (int databaseId : playlist.tracks) {
        const Track *track = std::as_const(state).track(databaseId);
        if (!track)
            continue;
        const QString title = track->artist.isEmpty() ? track->name : track->artist + QStringLiteral(" - ") + track->name;
        text += QStringLiteral("#EXTINF:%1,").arg(std::lround(track->seconds)) + oneLine(title) + QLatin1Char('\n');
        // A path line that began with "#" would read as a comment.
        text += (track->file.startsWith(QLatin1Char('#')) ? QStringLiteral("./") : QString()) + track->file
            + QLatin1Char('\n');
    }
    return text;
}

std::optional<MediaLibrary::Playlist> MediaLibrary::playlistAnew(
    const State::StoredPlaylist &entry, const QHash<int, QString> &playlistFiles)
{
    const auto file = playlistFiles.constFind(entry.playlist.playlistId);
    if (file == playlistFiles.constEnd())
        return entry.changed || !entry.span.isValid() ? std::optional<Playlist>(entry.playlist) : std::nullopt;
    Playlist named = entry.playlist;
    named.file = file.value();
    return named;
}

QList<QByteArray> MediaLibrary::indexJson(const QHash<int, QString> &playlistFiles) const
{
    MediaIndex::Writer index(state);
    index.beginTracks();
    for (const State::StoredTrack &entry : std::as_const(state.trackList)) {
        if (!entry.changed && entry.span.isValid())
            index.addAsRead(state.json, entry.span);
        else
            index.add(state.readTracks[size_t(entry.readAt)]);
    }
    for (const MediaIndex::Span &foreign : state.foreignTracks)
        index.addAsRead(state.json, foreign);
    index.beginPlaylists();
    for (const State::StoredPlaylist &entry : state.playlistList) {
        if (const std::optional<Playlist> written = playlistAnew(entry, playlistFiles))
            index.add(*written);
        else
            index.addAsRead(state.json, entry.span);
    }
    for (const MediaIndex::Span &foreign : state.foreignPlaylists)
        index.addAsRead(state.json, foreign);
    return index.finishInPieces();
}

qint64 MediaLibrary::indexBytesAtMost(const QHash<int, QString> &playlistFiles) const
{
    // An entry written back as it was read is text of the index as it was read, after a separator
    // of two bytes at most. The flags, the arrays around the entries and every entry written anew
    // are written here as indexJson() writes them, the changed tracks being those of changedTracks.
    MediaIndex::Writer anew(state);
    anew.beginTracks();
    for (int databaseId : std::as_const(state.changedTracks))
        anew.add(state.stored(state.trackAt.value(databaseId)));
    anew.beginPlaylists();
    for (const State::StoredPlaylist &entry : state.playlistList) {
        if (const std::optional<Playlist> written = playlistAnew(entry, playlistFiles))
            anew.add(*written);
    }
    const qint64 entries = qint64(state.trackList.size()) + state.foreignTracks.size() + state.playlistList.size() +
        state.foreignPlaylists.size();
    return anew.finish().size() + state.json.size() + 2 * entries;
}

bool MediaLibrary::fitsTheBound(const QList<QByteArray> &index) const
{
    qint64 bytes = 0;
    for (const QByteArray &piece : index)
        bytes += piece.size();
    if (bytes <= indexBound)
        return true;
    std::fprintf(stderr,
        "cscript: the library's index %s would grow to %lld bytes, past the %lld bytes it may have; nothing of "
        "this run is written, and the index is left as it was\n",
        qPrintable(absolutePath(QLatin1String(indexFileName))), static_cast<long long>(bytes),
        static_cast<long long>(indexBound));
    return false;
}

bool MediaLibrary::changedForPlaylists(int databaseId) const
{
    const qsizetype at = state.trackAt.value(databaseId, -1);
    if (at < 0)
        return false;
    const Track &now = state.stored(at);
    const State::StoredTrack &entry = state.trackList[size_t(at)];
    if (!entry.span.isValid())
        return true;
    // What a playlist's lines show of the track.
    const Track before = MediaIndex::readTrack(state.json, entry.span);
    return before.file != now.file || before.name != now.name || before.artist != now.artist ||
        before.seconds != now.seconds;
}

MediaLibrary::Failure MediaLibrary::commit()
{
    QMutexLocker locker(&mutex);
    if (pastTheBound || !changed) {
        dropChanges();
        releaseLock();
        return pastTheBound ? Failure::IndexTooLarge : Failure::None;
    }
    namePlaylistFiles();
    const State &now = state;
    // Before anything is written: an index past the bound would be refused by every later run.
    // The playlist files named just now are the only part that may differ from what each change
    // was checked with.
    const QList<QByteArray> index = indexJson();
    if (!fitsTheBound(index)) {
        pastTheBound = true;
        dropChanges();
        releaseLock();
        return Failure::IndexTooLarge;
    }

    // Every new file is written whole beside its place first; only then does any of them take
    // its place, the index last. A failure before that leaves the library as it was.
    struct Placement
    {
        QString partial;
        QString target;
        bool isNew; // nothing of the library lay there before
    };
    QList<Placement> placements;
    const auto fail = [&](const QString &what) {
        std::fprintf(stderr, "cscript: %s could not be written; the library is left as it was\n", qPrintable(what));
        for (const Placement &placement : std::as_const(placements))
            QFile::remove(placement.partial);
        dropChanges();
        releaseLock();
        return Failure::Unwritable;
    };

    QSet<int> tracksToWrite;
    for (auto it = newData.cbegin(); it != newData.cend(); ++it)
        tracksToWrite.insert(it.key());
    for (auto it = pendingTags.cbegin(); it != pendingTags.cend(); ++it)
        tracksToWrite.insert(it.key());
    for (int databaseId : std::as_const(tracksToWrite)) {
        const Track *track = now.track(databaseId);
        // A track of this run that is gone again.
        if (!track)
            continue;
        const QString what = QStringLiteral("the file of the track %1").arg(track->file);
        const QString folder = QFileInfo(track->file).path();
        if (!staysInside(track->file) || (folder != QLatin1String(".") && !QDir().mkpath(absolutePath(folder))))
            return fail(what);
        const auto data = newData.constFind(databaseId);
        const bool fromNewData = data != newData.constEnd();
        const QString from = fromNewData ? data->path : absolutePath(track->file);
        const auto tags = pendingTags.constFind(databaseId);
        QString partial = newPartialPath();
        bool written = false;
        if (tags != pendingTags.constEnd()) {
            // A file added again since its picture was given came without one.
            const TrackTags trackTags { track->name, track->artist, track->album, track->genre,
                track->artwork ? tags.value() : QByteArray() };
            written = TagWriter::write(from, QFileInfo(track->file).suffix().toLower(), trackTags, partial);
        } else if (fromNewData && data->partial) {
            // An encoding that takes no tags becomes the track as it is.
            partial = data->path;
            written = FileRewrite::syncFile(partial);
        } else {
            written = FileRewrite::copyFile(from, partial);
        }
        if (!written) {
            if (!(fromNewData && partial == data->path))
                QFile::remove(partial);
            return fail(what);
        }
        const bool isNew = !now.trackList[size_t(now.trackAt.value(databaseId))].span.isValid();
        placements << Placement { partial, absolutePath(track->file), isNew };
    }

    // The playlists whose lines changed: new ones, changed ones and those holding a changed track.
    QSet<int> changedTracks;
    for (int databaseId : now.changedTracks) {
        if (changedForPlaylists(databaseId))
            changedTracks.insert(databaseId);
    }
    // The names in the library's folder, listed once: a look at each playlist's file would cost a
    // library of thousands of albums as many calls to the file system.
    std::optional<QSet<QString>> present;
    const auto fileExists = [&](const QString &file) {
        if (file.contains(QLatin1Char('/')))
            return entryExists(absolutePath(file));
        if (!present)
            present = namesInFolder();
        return present->contains(file);
    };
    for (const State::StoredPlaylist &entry : now.playlistList) {
        const Playlist &playlist = entry.playlist;
        bool rewrite = !entry.span.isValid();
        if (!rewrite && entry.changed) {
            const Playlist before = MediaIndex::readPlaylist(now.json, entry.span);
            rewrite = before.name != playlist.name || before.file != playlist.file || before.tracks != playlist.tracks;
        }
        for (qsizetype i = 0; !rewrite && !changedTracks.isEmpty() && i < playlist.tracks.size(); ++i)
            rewrite = changedTracks.contains(playlist.tracks.at(i));
        // A file that a host of an older kind did not get to write is written now.
        if (!rewrite && fileExists(playlist.file))
            continue;
        const QString target = absolutePath(playlist.file);
        const QString partial = newPartialPath();
        if (!FileRewrite::newFile(partial, playlistText(playlist).toUtf8()))
            return fail(QStringLiteral("the file of the playlist %1").arg(playlist.file));
        placements << Placement { partial, target, !entry.span.isValid() };
    }

    const QString indexPartial = newPartialPath();
    if (!FileRewrite::newFile(indexPartial, index))
        return fail(QStringLiteral("the library's index"));
    placements << Placement { indexPartial, absolutePath(QLatin1String(indexFileName)), false };

    for (qsizetype i = 0; i < placements.size(); ++i) {
        const Placement &placement = placements.at(i);
        if (std::rename(
                QFile::encodeName(placement.partial).constData(), QFile::encodeName(placement.target).constData()) == 0)
            continue;
        // The index still names what was there before: the new files that took a place go again.
        for (qsizetype j = 0; j < i; ++j) {
            if (placements.at(j).isNew)
                QFile::remove(placements.at(j).target);
        }
        placements = placements.mid(i);
        return fail(QStringLiteral("the file %1").arg(placement.target));
    }

    // Once the index no longer names them, the files of deleted playlists go, unless a new one
    // took the name.
    QSet<QString> kept;
    for (const State::StoredPlaylist &entry : now.playlistList)
        kept.insert(entry.playlist.file);
    for (const QString &file : now.removedPlaylistFiles) {
        if (!kept.contains(file))
            QFile::remove(absolutePath(file));
    }
    dropChanges();
    releaseLock();
    return Failure::None;
}
