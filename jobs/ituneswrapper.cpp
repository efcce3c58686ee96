#include "jobs/ituneswrapper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QSettings>
#include <QThread>

#include <string_view>

#include "engine/package/lockfile.h"
#include "engine/package/workfile.h"
#include "jobs/itunesscriptwriter.h"
#include "jobs/processrun.h"
#include "tools/cscript/mediaindex.h"

namespace {

const QString scriptHost = QStringLiteral("cscript");
// How often a bridge that waits for another one's data folder looks again.
const int lockPollMsecs = 200;

// What a host printed, as 8-bit text up to the first NUL byte.
QByteArray printed(QByteArray output)
{
    const int nul = output.indexOf('\0');
    if (nul >= 0)
        output.truncate(nul);
    return output;
}

// A base-10 number with white space around it; 0 for anything else.
int decimal(const QByteArray &text, bool *isNumber = nullptr)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    if (isNumber)
        *isNumber = ok;
    return ok ? value : 0;
}

// Why the lock at path could not be taken, as one sentence that names its file as the person's
// system writes names; a data folder set with a slash at its end gives a path with two.
QString lockFailure(const LockFile &lock, const QString &path)
{
    QString text = QFile::decodeName(QByteArray::fromStdString(lock.errorText()));
    return text.replace(path, QDir::toNativeSeparators(QDir::cleanPath(path))) + QLatin1Char('.');
}

} // namespace

// An operation's hold on the data folder: its own lock, unless its caller holds one already.
class ITunesWrapper::FolderHold
{
public:
    explicit FolderHold(ITunesWrapper &bridge)
        : bridge(bridge)
        , own(!bridge.dataFolderLock)
    {
        held = bridge.lockDataFolder();
    }
    ~FolderHold()
    {
        if (own)
            bridge.unlockDataFolder();
    }
    explicit operator bool() const { return held; }

private:
    ITunesWrapper &bridge;
    bool own;
    bool held = false;
};

ITunesWrapper::ITunesWrapper(QObject *parent)
    : QObject(parent)
{
    QSettings settings;
    dataFolder = settings.value(QStringLiteral("folder/tunelark")).toString();
}

ITunesWrapper::~ITunesWrapper() = default;

bool ITunesWrapper::lockDataFolder()
{
    FolderLock lock = tryLockDataFolder();
    if (lock != FolderLock::Busy)
        return lock == FolderLock::Held;
    emit waitingForDataFolder(true);
    while ((lock = tryLockDataFolder()) == FolderLock::Busy)
        QThread::msleep(lockPollMsecs);
    emit waitingForDataFolder(false);
    return lock == FolderLock::Held;
}

ITunesWrapper::FolderLock ITunesWrapper::tryLockDataFolder()
{
    folderLockError.clear();
    if (dataFolderLock)
        return FolderLock::Held;
    // Without a data folder there is no script file to share, and no place for the lock.
    if (dataFolder.isEmpty() || !QFileInfo(dataFolder).isDir())
        return FolderLock::Unavailable;
    const QString path = scriptPath() + QStringLiteral(".lock");
    auto lock = std::make_unique<LockFile>(QFile::encodeName(path).toStdString());
    switch (lock->tryLock()) {
    case LockFile::Result::Held:
        dataFolderLock = std::move(lock);
        return FolderLock::Held;
    case LockFile::Result::Busy:
        return FolderLock::Busy;
    case LockFile::Result::Failed:
        break;
    }
    qWarning("%s", lock->errorText().c_str());
    folderLockError = lockFailure(*lock, path);
    return FolderLock::Failed;
}

void ITunesWrapper::unlockDataFolder()
{
    dataFolderLock.reset();
}

void ITunesWrapper::setEncoderMode(int mode)
{
    encoderMode = mode;
}

int ITunesWrapper::songCount()
{
    return trackCount;
}

void ITunesWrapper::setWaitTimes(int scriptMsecs, int songMsecs)
{
    scriptWaitMsecs = scriptMsecs;
    songWaitMsecs = songMsecs;
}

QString ITunesWrapper::scriptPath() const
{
    return dataFolder + QStringLiteral("/iTunesOperation.js");
}

bool ITunesWrapper::writeScript(const QString &text)
{
    // Without a data folder the path would be the root folder's; no script is written there.
    if (dataFolder.isEmpty())
        return false;
    // Written as the host writes its own files, whole under a work name and then renamed into
    // place: what stood at the script's name is replaced, never opened. A pipe there would hold
    // the step, with the data folder's lock, for ever; through a link the script would take the
    // place of whatever file the link names.
    const QByteArray script = text.toUtf8();
    return replaceWhole(
        QFile::encodeName(scriptPath()).toStdString(), { std::string_view(script.constData(), size_t(script.size())) });
}

void ITunesWrapper::removeScript()
{
    if (!dataFolder.isEmpty())
        QFile::remove(scriptPath());
}

QStringList ITunesWrapper::hostArguments() const
{
    return {QStringLiteral("//Nologo"), QStringLiteral("//E:jscript"), QDir::toNativeSeparators(scriptPath())};
}

ITunesWrapper::HostRun ITunesWrapper::runScript(QProcess &process, int msecs)
{
    HostRun run;
    // A host that cannot be started is a failure like one that hangs.
    if (!finishedWithin(process, scriptHost, hostArguments(), msecs)) {
        run.result = TimeoutError;
        return run;
    }
    // A crashed host has no exit code to trust, and must never read as success.
    if (process.exitStatus() != QProcess::NormalExit) {
        run.result = UnknownError;
        return run;
    }
    run.exited = true;
    run.result = process.exitCode();
    if (process.processChannelMode() != QProcess::ForwardedChannels)
        run.output = printed(process.readAllStandardOutput());
    return run;
}

ITunesWrapper::HostRun ITunesWrapper::runStep(const QString &script, int msecs)
{
    HostRun run;
    if (!writeScript(script)) {
        run.result = TempFileError;
        return run;
    }
    scriptProcess = std::make_unique<QProcess>();
    run = runScript(*scriptProcess, msecs);
    scriptProcess.reset();
    return run;
}

int ITunesWrapper::deletePlaylists(const QString &name)
{
    // Without the folder's lock the script file may be another bridge's: it is left alone.
    const FolderHold hold(*this);
    if (!hold)
        return TempFileError;
    if (!writeScript(ITunesScriptWriter::deleteScript(name))) {
        removeScript();
        return TempFileError;
    }
    // The host's own output goes straight to ours. The wait is bounded like every other step's,
    // so a host that hangs cannot hold the sync for ever.
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    const HostRun run = runScript(process, scriptWaitMsecs);
    removeScript();
    return run.result;
}

int ITunesWrapper::addSongsToPlaylist(const QString &name, const QVariantList &songs)
{
    trackCount = 0;
    playlistKept = false;
    const FolderHold hold(*this);
    if (!hold)
        return TempFileError;
    QString savedEncoderName;
    ITunesScriptWriter::ObjectIds ids;

    HostRun run = runStep(ITunesScriptWriter::createScript(name), scriptWaitMsecs);
    int result = run.result;
    const bool created = run.exited && run.result == NoError;
    if (run.exited) {
        const QList<QByteArray> fields = run.output.split('|');
        savedEncoderName = QString::fromLocal8Bit(fields.value(0));
        ids.sourceId = decimal(fields.value(1));
        ids.playlistId = decimal(fields.value(2));
        ids.trackId = decimal(fields.value(3));
        ids.trackDatabaseId = decimal(fields.value(4));
    }

    // A playlist may hold one song twice: its WAV stays until its last step.
    QHash<QString, int> lastUse;
    for (int index = 0; index < songs.size(); ++index)
        lastUse.insert(songs.at(index).toMap().value(QStringLiteral("output")).toString(), index);
    QHash<QString, bool> lastStepEnded;
    int songsAdded = 0;
    for (int index = 0; index < songs.size() && result == NoError; ++index) {
        emit newProgressValue(index);
        const QVariantMap song = songs.at(index).toMap();
        run = runStep(ITunesScriptWriter::songScript(ids, encoderMode, song, dataFolder), songWaitMsecs);
        result = run.result;
        if (result == NoError)
            ++songsAdded;
        // The library keeps its own converted copy, so the WAV goes once the host has ended,
        // whatever its exit code; after a time-out or a crash nobody knows what became of the
        // song, and the WAV stays.
        const QString output = song.value(QStringLiteral("output")).toString();
        lastStepEnded.insert(output, run.exited);
        if (run.exited && encoderMode != 0 && lastUse.value(output) == index)
            QFile::remove(output);
    }
    // A WAV kept for a later step that a failure left undone goes like the others.
    for (auto it = lastStepEnded.cbegin(); encoderMode != 0 && it != lastStepEnded.cend(); ++it) {
        if (it.value())
            QFile::remove(it.key());
    }

    // The final step also runs after a failure: the count then says what the playlist holds,
    // the encoder selected before the sync is selected again, and a playlist left empty goes.
    if (created) {
        const bool failed = result != NoError;
        run = runStep(ITunesScriptWriter::finalScript(ids, savedEncoderName, failed), scriptWaitMsecs);
        if (!failed)
            result = run.result;
        bool counted = false;
        const int count = run.exited ? decimal(run.output, &counted) : 0;
        // A library that cannot tell holds the songs whose steps succeeded.
        trackCount = counted ? count : songsAdded;
        // The empty playlist's removal is the script's last change, and a step that fails writes
        // nothing of it: the playlist went only with a final step that succeeded.
        const bool finished = run.exited && run.result == NoError;
        playlistKept = !(failed && finished && trackCount == 0);
    }

    removeScript();
    return result;
}

QString ITunesWrapper::iTunesVersion()
{
    const FolderHold hold(*this);
    if (!hold)
        return QString();
    if (!writeScript(ITunesScriptWriter::versionScript())) {
        removeScript();
        return QString();
    }
    const QString version = runProcess(scriptHost, hostArguments(), scriptWaitMsecs);
    removeScript();
    return version;
}

QString ITunesWrapper::runProcess(const QString &program, const QStringList &arguments, int msecs)
{
    QProcess process;
    if (!finishedWithin(process, program, arguments, msecs))
        return QString();
    return QString::fromLocal8Bit(printed(process.readAllStandardOutput()));
}

void ITunesWrapper::readSongCount()
{
    if (!scriptProcess)
        return;
    trackCount = decimal(printed(scriptProcess->readAllStandardOutput()));
    emit newProgressValue(trackCount);
}

QString ITunesWrapper::errorString(int code)
{
    switch (code) {
    case NoError:
        return QStringLiteral("No error.");
    case AddSongError:
        return QStringLiteral("Could not add song to playlist. Check file path or format and try again.");
    case AddSongTimeoutError:
        return QStringLiteral("A problem occurred adding song to playlist. Operation timed out.");
    case ComError:
        return QStringLiteral("Could not communicate with iTunes. Check to make sure iTunes is installed properly.");
    case DebugCode:
        return QStringLiteral("Debug. Ingore this one.");
    case TimeoutError:
        return QStringLiteral("A problem occurred creating the playlist. Operation timed out.");
    case TempFileError:
        return QStringLiteral("Could not communicate with iTunes. Unable to open temporary file.");
    case TrackNotModifiableError:
        return QStringLiteral("A problem occurred adding song to playlist. Track not modifiable.");
    case UnknownError:
        return QStringLiteral("A probelm occurred creating the playlist. Unknown error.");
    case IndexUnreadableError:
        return QStringLiteral("The media library's index cannot be read.");
    case LibraryLockError:
        return QStringLiteral("The media library's lock cannot be taken.");
    case IndexTooLargeError:
        return QStringLiteral("The media library's index cannot grow any larger.");
    default:
        return QString();
    }
}

QString ITunesWrapper::libraryIndexPath(const QString &libraryFolder)
{
    return libraryFolder + QStringLiteral("/.medialibrary.json");
}

qint64 ITunesWrapper::indexBound()
{
    return MediaIndex::bound();
}

QString ITunesWrapper::libraryLockPath(const QString &libraryFolder)
{
    return libraryFolder + QStringLiteral("/.medialibrary.lock");
}

QString ITunesWrapper::libraryLockProblem(const QString &libraryFolder)
{
    const QString failure = libraryLockFailure(libraryFolder);
    if (!failure.isEmpty())
        return failure;
    // Free by now or still held: either way another program kept it past the host's wait.
    return QStringLiteral("Another program held the lock file %1 for too long.")
        .arg(QDir::toNativeSeparators(QDir::cleanPath(libraryLockPath(libraryFolder))));
}

QString ITunesWrapper::libraryLockFailure(const QString &libraryFolder)
{
    // Without the folder the host cannot reach the library at all, and says so itself.
    if (libraryFolder.isEmpty() || !QFileInfo(libraryFolder).isDir())
        return QString();
    const QString path = libraryLockPath(libraryFolder);
    LockFile lock(QFile::encodeName(path).toStdString());
    return lock.tryLock() == LockFile::Result::Failed ? lockFailure(lock, path) : QString();
}
