#include "tools/cscript/medialibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QMutex>
#include <QMutexLocker>
#include <QSaveFile>
#include <QSettings>

#include <cmath>
#include <utility>

const char *MediaLibrary::indexFileName = ".medialibrary.json";

namespace {

const char *lockFileName = ".medialibrary.lock";
const QString defaultEncoder = QStringLiteral("AAC Encoder");
// Longer than any one operation holds the lock, shorter than the bridge waits for a step.
const int lockWaitMsecs = 20000;
const int longestComponent = 120;

QJsonObject trackJson(const MediaLibrary::Track &track)
{
    return {
        {QStringLiteral("trackId"), track.trackId},
        {QStringLiteral("databaseId"), track.databaseId},
        {QStringLiteral("file"), track.file},
        {QStringLiteral("name"), track.name},
        {QStringLiteral("artist"), track.artist},
        {QStringLiteral("genre"), track.genre},
        {QStringLiteral("album"), track.album},
        {QStringLiteral("excludeFromShuffle"), track.excludeFromShuffle},
        {QStringLiteral("modifiable"), track.modifiable},
        {QStringLiteral("artwork"), track.artwork},
        {QStringLiteral("seconds"), track.seconds},
    };
}

MediaLibrary::Track trackFromJson(const QJsonObject &json)
{
    MediaLibrary::Track track;
    track.trackId = json.value(QStringLiteral("trackId")).toInt();
    track.databaseId = json.value(QStringLiteral("databaseId")).toInt();
    track.file = json.value(QStringLiteral("file")).toString();
    track.name = json.value(QStringLiteral("name")).toString();
    track.artist = json.value(QStringLiteral("artist")).toString();
    track.genre = json.value(QStringLiteral("genre")).toString();
    track.album = json.value(QStringLiteral("album")).toString();
    track.excludeFromShuffle = json.value(QStringLiteral("excludeFromShuffle")).toBool();
    track.modifiable = json.value(QStringLiteral("modifiable")).toBool(true);
    track.artwork = json.value(QStringLiteral("artwork")).toBool();
    track.seconds = json.value(QStringLiteral("seconds")).toDouble();
    return track;
}

QJsonObject playlistJson(const MediaLibrary::Playlist &playlist)
{
    QJsonArray tracks;
    for (int databaseId : playlist.tracks)
        tracks.append(databaseId);
    return {
        {QStringLiteral("playlistId"), playlist.playlistId},
        {QStringLiteral("name"), playlist.name},
        {QStringLiteral("file"), playlist.file},
        {QStringLiteral("tracks"), tracks},
    };
}

MediaLibrary::Playlist playlistFromJson(const QJsonObject &json)
{
    MediaLibrary::Playlist playlist;
    playlist.playlistId = json.value(QStringLiteral("playlistId")).toInt();
    playlist.name = json.value(QStringLiteral("name")).toString();
    playlist.file = json.value(QStringLiteral("file")).toString();
    for (const QJsonValue &databaseId : json.value(QStringLiteral("tracks")).toArray())
        playlist.tracks << databaseId.toInt();
    return playlist;
}

QByteArray indexJson(const MediaLibrary::State &state)
{
    QJsonArray tracks;
    for (const MediaLibrary::Track &track : state.tracks)
        tracks.append(trackJson(track));
    QJsonArray playlists;
    for (const MediaLibrary::Playlist &playlist : state.playlists)
        playlists.append(playlistJson(playlist));
    const QJsonObject index {
        {QStringLiteral("available"), state.available},
        {QStringLiteral("sourceId"), state.sourceId},
        {QStringLiteral("nextId"), state.nextId},
        {QStringLiteral("nextDatabaseId"), state.nextDatabaseId},
        {QStringLiteral("currentEncoder"), state.currentEncoder},
        {QStringLiteral("selectedPlaylist"), state.selectedPlaylist},
        {QStringLiteral("tracks"), tracks},
        {QStringLiteral("playlists"), playlists},
    };
    return QJsonDocument(index).toJson(QJsonDocument::Indented);
}

// A line of a playlist file holds no line end of the text it shows.
QString oneLine(QString text)
{
    for (QChar &c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    }
    return text;
}

bool writeWhole(const QString &path, const QByteArray &data)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.commit();
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

const MediaLibrary::Track *MediaLibrary::State::track(int databaseId) const
{
    for (const Track &track : tracks) {
        if (track.databaseId == databaseId)
            return &track;
    }
    return nullptr;
}

MediaLibrary::Track *MediaLibrary::State::track(int databaseId)
{
    return const_cast<Track *>(std::as_const(*this).track(databaseId));
}

const MediaLibrary::Track *MediaLibrary::State::trackWithFile(const QString &file) const
{
    for (const Track &track : tracks) {
        if (track.file == file)
            return &track;
    }
    return nullptr;
}

MediaLibrary::Track *MediaLibrary::State::trackWithFile(const QString &file)
{
    return const_cast<Track *>(std::as_const(*this).trackWithFile(file));
}

const MediaLibrary::Playlist *MediaLibrary::State::playlist(int playlistId) const
{
    for (const Playlist &playlist : playlists) {
        if (playlist.playlistId == playlistId)
            return &playlist;
    }
    return nullptr;
}

MediaLibrary::Playlist *MediaLibrary::State::playlist(int playlistId)
{
    return const_cast<Playlist *>(std::as_const(*this).playlist(playlistId));
}

MediaLibrary::MediaLibrary(const QString &folder)
    : libraryFolder(folder)
{
}

QString MediaLibrary::configuredFolder()
{
    const QString overridden = qEnvironmentVariable("TUNELARK_MEDIA_LIBRARY");
    if (!overridden.isEmpty())
        return overridden;
    QSettings settings(QStringLiteral("Keyharbor"), QStringLiteral("Tunelark"));
    return settings.value(QStringLiteral("folder/itunes")).toString();
}

QString MediaLibrary::fileComponent(const QString &name)
{
    QString component = name.left(longestComponent);
    if (!component.isEmpty() && component.back().isHighSurrogate())
        component.chop(1);
    for (QChar &c : component) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c == QLatin1Char('/'))
            c = QLatin1Char('_');
    }
    // The library's own files are hidden; no track or playlist file may look like one of them.
    if (component.isEmpty() || component.startsWith(QLatin1Char('.')))
        component.prepend(QLatin1Char('_'));
    return component;
}

QString MediaLibrary::absolutePath(const QString &relativeFile) const
{
    return libraryFolder + QLatin1Char('/') + relativeFile;
}

MediaLibrary::Failure MediaLibrary::load(State &state) const
{
    state = State();
    state.currentEncoder = defaultEncoder;
    if (libraryFolder.isEmpty() || !QFileInfo(libraryFolder).isDir())
        return Failure::Unreachable;
    QFile file(absolutePath(QLatin1String(indexFileName)));
    if (!file.exists())
        return Failure::None;
    if (!file.open(QIODevice::ReadOnly))
        return Failure::Unreachable;
    // An index that cannot be read is never written over: its playlists would be lost.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return Failure::Unreachable;
    const QJsonObject index = document.object();
    state.available = index.value(QStringLiteral("available")).toBool(true);
    if (!state.available)
        return Failure::Unreachable;
    state.sourceId = index.value(QStringLiteral("sourceId")).toInt(state.sourceId);
    state.nextId = index.value(QStringLiteral("nextId")).toInt(state.nextId);
    state.nextDatabaseId = index.value(QStringLiteral("nextDatabaseId")).toInt(state.nextDatabaseId);
    state.currentEncoder = index.value(QStringLiteral("currentEncoder")).toString(defaultEncoder);
    state.selectedPlaylist = index.value(QStringLiteral("selectedPlaylist")).toInt();
    for (const QJsonValue &track : index.value(QStringLiteral("tracks")).toArray())
        state.tracks << trackFromJson(track.toObject());
    for (const QJsonValue &playlist : index.value(QStringLiteral("playlists")).toArray())
        state.playlists << playlistFromJson(playlist.toObject());
    return Failure::None;
}

MediaLibrary::Failure MediaLibrary::read(const std::function<Failure(const State &)> &work) const
{
    // The index is only ever replaced whole, so a reader needs no lock.
    State state;
    const Failure loaded = load(state);
    return loaded != Failure::None ? loaded : work(state);
}

MediaLibrary::Failure MediaLibrary::locked(const std::function<Failure()> &work) const
{
    // The lock file keeps other hosts out; the mutex keeps out this host's own background work,
    // which a lock file of the same process would not.
    static QMutex processMutex;
    QMutexLocker processLocker(&processMutex);
    if (libraryFolder.isEmpty() || !QFileInfo(libraryFolder).isDir())
        return Failure::Unreachable;
    QLockFile lock(absolutePath(QLatin1String(lockFileName)));
    if (!lock.tryLock(lockWaitMsecs))
        return lock.error() == QLockFile::LockFailedError ? Failure::Busy : Failure::Unwritable;
    return work();
}

MediaLibrary::Failure MediaLibrary::readLocked(const std::function<Failure(const State &)> &work) const
{
    return locked([&] {
        State state;
        const Failure loaded = load(state);
        return loaded != Failure::None ? loaded : work(state);
    });
}

MediaLibrary::Failure MediaLibrary::modify(const std::function<Failure(State &)> &work) const
{
    return locked([&] {
        State before;
        const Failure loaded = load(before);
        if (loaded != Failure::None)
            return loaded;
        State after = before;
        const Failure worked = work(after);
        return worked != Failure::None ? worked : save(before, after);
    });
}

void MediaLibrary::namePlaylistFiles(State &after) const
{
    for (Playlist &playlist : after.playlists) {
        if (!playlist.file.isEmpty())
            continue;
        const QString base = fileComponent(playlist.name);
        for (int number = 1;; ++number) {
            const QString candidate =
                (number == 1 ? base : base + QStringLiteral(" (%1)").arg(number)) + QStringLiteral(".m3u8");
            bool taken = QFileInfo::exists(absolutePath(candidate));
            for (const Playlist &other : after.playlists)
                taken = taken || other.file == candidate;
            if (!taken) {
                playlist.file = candidate;
                break;
            }
        }
    }
}

QString MediaLibrary::playlistText(const State &state, const Playlist &playlist) const
{
    QString text = QStringLiteral("#EXTM3U\n#PLAYLIST:") + oneLine(playlist.name) + QLatin1Char('\n');
    for (int databaseId : playlist.tracks) {
        const Track *track = state.track(databaseId);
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

MediaLibrary::Failure MediaLibrary::save(const State &before, const State &constAfter) const
{
    State after = constAfter;
    namePlaylistFiles(after);
    // The index goes first: it names every playlist file, so one that a stopped host did not get
    // to write is written by the next change.
    const QString indexPath = absolutePath(QLatin1String(indexFileName));
    const QByteArray index = indexJson(after);
    if (contentOf(indexPath) != index && !writeWhole(indexPath, index))
        return Failure::Unwritable;
    for (const Playlist &playlist : after.playlists) {
        const QByteArray text = playlistText(after, playlist).toUtf8();
        const QString path = absolutePath(playlist.file);
        if (contentOf(path) != text && !writeWhole(path, text))
            return Failure::Unwritable;
    }
    for (const Playlist &old : before.playlists) {
        if (!after.playlist(old.playlistId) && !old.file.isEmpty())
            QFile::remove(absolutePath(old.file));
    }
    return Failure::None;
}
