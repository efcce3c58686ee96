#include "jobs/ituneswrapper.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTextStream>

#include "jobs/itunesscriptwriter.h"
#include "jobs/processrun.h"

namespace {

const QString scriptHost = QStringLiteral("cscript");

// What a host printed, as 8-bit text up to the first NUL byte.
QByteArray printed(QByteArray output)
{
    const int nul = output.indexOf('\0');
    if (nul >= 0)
        output.truncate(nul);
    return output;
}

// A base-10 number with white space around it; 0 for anything else.
int decimal(const QByteArray &text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? value : 0;
}

} // namespace

ITunesWrapper::ITunesWrapper(QObject *parent)
    : QObject(parent)
{
    QSettings settings;
    dataFolder = settings.value(QStringLiteral("folder/tunelark")).toString();
}

ITunesWrapper::~ITunesWrapper() = default;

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
    QFile file(scriptPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    QTextStream stream(&file);
    stream << text;
    stream.flush();
    const bool written = stream.status() == QTextStream::Ok;
    file.close();
    return written && file.error() == QFileDevice::NoError;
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
    QString savedEncoderName;
    ITunesScriptWriter::ObjectIds ids;

    HostRun run = runStep(ITunesScriptWriter::createScript(name), scriptWaitMsecs);
    int result = run.result;
    if (run.exited) {
        const QList<QByteArray> fields = run.output.split('|');
        savedEncoderName = QString::fromLocal8Bit(fields.value(0));
        ids.sourceId = decimal(fields.value(1));
        ids.playlistId = decimal(fields.value(2));
        ids.trackId = decimal(fields.value(3));
        ids.trackDatabaseId = decimal(fields.value(4));
    }

    for (int index = 0; index < songs.size() && result == NoError; ++index) {
        emit newProgressValue(index);
        const QVariantMap song = songs.at(index).toMap();
        run = runStep(ITunesScriptWriter::songScript(ids, encoderMode, song, dataFolder), songWaitMsecs);
        result = run.result;
        // The library keeps its own converted copy, so the WAV goes once the host has ended,
        // whatever its exit code; after a time-out or a crash nobody knows what became of the
        // song, and the WAV stays.
        if (run.exited && encoderMode != 0)
            QFile::remove(song.value(QStringLiteral("output")).toString());
    }

    if (result == NoError) {
        run = runStep(ITunesScriptWriter::finalScript(ids, savedEncoderName), scriptWaitMsecs);
        result = run.result;
        if (run.exited)
            trackCount = decimal(run.output);
    }

    removeScript();
    return result;
}

QString ITunesWrapper::iTunesVersion()
{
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
    default:
        return QString();
    }
}
