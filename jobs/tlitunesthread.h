#pragma once

#include <QMutex>
#include <QString>
#include <QThread>
#include <QVariantList>

#include <atomic>
#include <memory>

class ITunesWrapper;

// The third phase of a sync: replaces the media library's playlist of a name with a playlist of
// the converted songs, through the bridge, in its own thread so the window stays responsive while
// the scripts wait for the library. The window sets the inputs, starts it, relays
// newProgressValue to its progress dialog and reads the results after the end.
class TLItunesThread : public QThread
{
    Q_OBJECT

public:
    explicit TLItunesThread(QObject *parent = nullptr);
    ~TLItunesThread() override;

    void setPlaylistName(const QString &name);
    // 0 adds the WAV files as they are, 1 converts them to MP3, 2 to AAC.
    void setEncoderMode(int mode);
    void setSongs(const QVariantList &songs);

    int resultCode();
    int songCount();
    QString errorString(int code);
    // Whether the run deleted the old playlists of its name: when it then failed, no playlist of
    // the name is left unless songCount() tells of one.
    bool oldPlaylistsDeleted() const { return deletedOld; }
    // Whether the run left a playlist of the name in the library, empty ones included.
    bool playlistLeft() const { return leftPlaylist; }

    // The bridge the run works with; tests shorten its waits through it. A caller that holds the
    // data folder through it for longer than the run (the window does from the sync's first phase
    // on) keeps holding it afterwards: the run neither waits for it nor gives it up.
    ITunesWrapper *iTunesWrapper() const { return bridge.get(); }

signals:
    void newProgressValue(int value);
    void newProgressRange(int min, int max);
    // While another sync on the same data folder keeps this one waiting (true), and when the wait
    // is over (false).
    void waitingForOtherSync(bool waiting);

public slots:
    // Only sets the flag: a started sync always runs to its end, like the library's own
    // operations, so a playlist is never left half replaced by a cancel.
    void cancel();

protected:
    void run() override;

private slots:
    void newPlaylistSongCount(int value);

private:
    std::atomic<bool> cancelFlag {false};
    int lastResult = 0;
    bool deletedOld = false;
    bool leftPlaylist = false;
    std::unique_ptr<ITunesWrapper> bridge;
    QMutex inputMutex;
    QString playlistName;
    QVariantList songs;
};
