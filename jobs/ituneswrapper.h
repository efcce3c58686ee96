#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <memory>

class LockFile;
class QProcess;

// The one link to the media library. Every step writes a program into "iTunesOperation.js" in the
// data folder, runs it with the script host `cscript`, waits for it and turns its exit code and
// its standard output into a result code and data. One bridge runs one operation at a time, and
// only one bridge may work on a data folder at once, in this program or another: they would share
// the script file. The data folder's lock file keeps the others waiting.
class ITunesWrapper : public QObject
{
    Q_OBJECT

public:
    enum ResultCode {
        NoError = 0,
        AddSongError = 1,
        AddSongTimeoutError = 2,
        ComError = 3,
        DebugCode = 4,
        TimeoutError = 5,
        TempFileError = 6,
        TrackNotModifiableError = 7,
        UnknownError = 8,
        // The media library's index is damaged, too large or no regular file of the library's
        // folder; the script host leaves it as it is.
        IndexUnreadableError = 9,
        // The script host could not take the media library's lock: another program held it for
        // longer than the host waits, or what lies in its place cannot be replaced.
        LibraryLockError = 10,
        // The step's changes would have taken the media library's index past the most the host
        // reads (indexBound()); none of them was written.
        IndexTooLargeError = 11,
    };

    explicit ITunesWrapper(QObject *parent = nullptr);
    ~ITunesWrapper() override;

    void setEncoderMode(int mode);
    int songCount();
    // Whether the last addSongsToPlaylist left its playlist in the library: not when none was
    // made, nor when its final step removed the one a failure had left empty.
    bool playlistLeft() const { return playlistKept; }

    int deletePlaylists(const QString &name);
    int addSongsToPlaylist(const QString &name, const QVariantList &songs);
    QString iTunesVersion();
    QString errorString(int code);
    // The file in which the script host keeps the index of the media library in that folder.
    static QString libraryIndexPath(const QString &libraryFolder);
    // The most bytes that index may hold, as the host reads and writes it.
    static qint64 indexBound();
    // The file of the lock the script host holds while it changes the media library in that folder.
    static QString libraryLockPath(const QString &libraryFolder);
    // Why that lock cannot be taken, naming its file, for a step that ended in LibraryLockError:
    // the host tells only its standard error. The lock is tried once more, without waiting, and
    // let go at once.
    static QString libraryLockProblem(const QString &libraryFolder);
    // Why that lock cannot be taken at all, naming its file, as libraryLockProblem() says it; empty
    // when it can be taken, when another program holds it, and when there is no such folder. The
    // lock is tried once, without waiting, and let go at once.
    static QString libraryLockFailure(const QString &libraryFolder);

    QString runProcess(const QString &program, const QStringList &arguments, int msecs);

    // Takes the data folder's lock, waiting as long as another bridge holds it, and keeps it
    // until unlockDataFolder() or the bridge's end; every operation takes it for itself when it
    // is not held, so a caller holds it only to make several operations one. false when the lock
    // cannot be made at all (no data folder to make it in) or cannot be taken.
    bool lockDataFolder();
    void unlockDataFolder();
    // The lock of lockDataFolder() without the wait, for a caller that waits in its own way.
    enum class FolderLock {
        Held, // now, or already before
        Busy, // another bridge holds it
        Unavailable, // there is no data folder to make it in
        Failed, // it cannot be taken: dataFolderLockError() says why
    };
    FolderLock tryLockDataFolder();
    // Why the last tryLockDataFolder() answered Failed, naming the lock file; empty after any other
    // answer.
    QString dataFolderLockError() const { return folderLockError; }
    bool holdsDataFolder() const { return bool(dataFolderLock); }

    // How long the host may run for one step, and for the step of one song; tests shorten them to
    // see a host that hangs.
    void setWaitTimes(int scriptMsecs, int songMsecs);

signals:
    void newProgressValue(int value);
    // True when the bridge begins to wait for another one on its data folder, false when it no
    // longer waits.
    void waitingForDataFolder(bool waiting);

public slots:
    void readSongCount();

private:
    class FolderHold;
    struct HostRun
    {
        int result = TimeoutError;
        // The host ran and ended by itself: result is its exit code, output what it printed.
        bool exited = false;
        QByteArray output;
    };

    QString scriptPath() const;
    bool writeScript(const QString &text);
    void removeScript();
    QStringList hostArguments() const;
    HostRun runScript(QProcess &process, int msecs);
    HostRun runStep(const QString &script, int msecs);

    QString dataFolder;
    std::unique_ptr<LockFile> dataFolderLock;
    QString folderLockError;
    int encoderMode = 0;
    int trackCount = 0;
    bool playlistKept = false;
    std::unique_ptr<QProcess> scriptProcess;
    int scriptWaitMsecs = 30000;
    int songWaitMsecs = 300000;
};
