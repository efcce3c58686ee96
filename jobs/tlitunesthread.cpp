#include "jobs/tlitunesthread.h"

#include <QMutexLocker>

#include "jobs/ituneswrapper.h"

TLItunesThread::TLItunesThread(QObject *parent)
    : QThread(parent), bridge(std::make_unique<ITunesWrapper>())
{
}

TLItunesThread::~TLItunesThread() = default;

void TLItunesThread::setPlaylistName(const QString &name)
{
    QMutexLocker locker(&inputMutex);
    playlistName = name;
}

void TLItunesThread::setEncoderMode(int mode)
{
    QMutexLocker locker(&inputMutex);
    bridge->setEncoderMode(mode);
}

void TLItunesThread::setSongs(const QVariantList &value)
{
    QMutexLocker locker(&inputMutex);
    songs = value;
}

int TLItunesThread::resultCode()
{
    return lastResult;
}

int TLItunesThread::songCount()
{
    return bridge->songCount();
}

QString TLItunesThread::errorString(int code)
{
    return bridge->errorString(code);
}

void TLItunesThread::cancel()
{
    cancelFlag = true;
}

void TLItunesThread::newPlaylistSongCount(int value)
{
    emit newProgressValue(value);
}

void TLItunesThread::run()
{
    QMutexLocker locker(&inputMutex);
    playlistName.remove(QLatin1Char('"'));
    lastResult = ITunesWrapper::NoError;
    deletedOld = false;
    leftPlaylist = false;
    // The bridge emits in this worker thread while the job lives in the window's thread: the
    // automatic connections queue each signal into the window's event loop.
    connect(bridge.get(), &ITunesWrapper::waitingForDataFolder, this, &TLItunesThread::waitingForOtherSync);
    // The delete and the add are one: no other sync on the data folder comes between them.
    const bool heldByCaller = bridge->holdsDataFolder();
    if (!bridge->lockDataFolder()) {
        lastResult = ITunesWrapper::TempFileError;
        disconnect(bridge.get(), nullptr, this, nullptr);
        return;
    }
    // The old playlist of the name goes first, so the sync replaces it rather than adding a twin.
    if (!playlistName.isEmpty()) {
        lastResult = bridge->deletePlaylists(playlistName);
        deletedOld = lastResult == ITunesWrapper::NoError;
    } else {
        playlistName = QStringLiteral("Untitled Playlist");
    }

    if (lastResult == ITunesWrapper::NoError) {
        connect(bridge.get(), &ITunesWrapper::newProgressValue, this, &TLItunesThread::newPlaylistSongCount);
        lastResult = bridge->addSongsToPlaylist(playlistName, songs);
        leftPlaylist = bridge->playlistLeft();
    }
    if (!heldByCaller)
        bridge->unlockDataFolder();
    disconnect(bridge.get(), nullptr, this, nullptr);
}
