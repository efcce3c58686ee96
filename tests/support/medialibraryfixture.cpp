/*
 * Sets up and inspects the scripting and media side of the tests. SyncFolders makes a temporary
 * data folder, library folder and settings file, and points this process's settings and
 * TUNELARK_MEDIA_LIBRARY at them. runScript and libraryContents run JScript through the script
 * host in TUNELARK_TOOLS_DIR, which writeFailingHost can wrap so that a chosen call fails. The
 * rest reads files back and decodes media with ffprobe and ffmpeg.
 */
#include "tests/support/medialibraryfixture.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtEndian>

namespace fixture {

namespace {

// This waits up to two minutes and returns standard output whether or not the program finished;
// err, when given, receives standard error.
QByteArray run(const QString &program, const QStringList &arguments, QByteArray *err = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(120000);
    if (err)
        *err = process.readAllStandardError();
    return process.readAllStandardOutput();
}

// Prints one JSON object: the encoder's name, the selected playlist's name or null, and each
// playlist with its id and its tracks' artist, genre, album and shuffle flag; the collections
// count from 1.
const char *contentsScript = R"(
var app = WScript.CreateObject("iTunes.Application");
var lists = app.LibrarySource.Playlists;
var playlists = [];
for (var i = 1; i <= lists.Count; i++) {
    var playlist = lists.Item(i);
    var tracks = [];
    for (var j = 1; j <= playlist.Tracks.Count; j++) {
        var track = playlist.Tracks.Item(j);
        tracks.push({ artist: track.Artist, genre: track.Genre, album: track.Album,
                      excludeFromShuffle: track.ExcludeFromShuffle });
    }
    playlists.push({ name: playlist.Name, id: playlist.PlaylistID, tracks: tracks });
}
var selected = app.BrowserWindow.SelectedPlaylist;
WScript.Echo(JSON.stringify({ encoder: app.CurrentEncoder.Name, selected: selected ? selected.Name : null,
                              playlists: playlists }));
)";

} // namespace

SyncFolders::SyncFolders()
    : dir(std::make_unique<QTemporaryDir>())
{
    dataFolder = dir->filePath(QStringLiteral("data"));
    libraryFolder = dir->filePath(QStringLiteral("library"));
    valid = dir->isValid() && QDir().mkpath(dataFolder) && QDir().mkpath(libraryFolder);
    // The settings path must be set before the value is written, or the write would go to the
    // user's own settings; this runs even when a folder could not be made.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir->filePath(QStringLiteral("settings")));
    QSettings().setValue(QStringLiteral("folder/tunelark"), dataFolder);
    qputenv("TUNELARK_MEDIA_LIBRARY", QFile::encodeName(libraryFolder));
}

SyncFolders::~SyncFolders() = default;

QString SyncFolders::filePath(const QString &name) const
{
    return dir->filePath(name);
}

QString scriptHostPath()
{
    return qEnvironmentVariable("TUNELARK_TOOLS_DIR") + QStringLiteral("/cscript");
}

// The wrapper counts its calls in folder/count and passes each one to the real host, except from
// call number at. On that call, "crash" kills itself, "full" caps file size at 8, and "lock
// folder" first leaves a folder holding "kept" at the lock path; any other failure sleeps 600 s.
// "full from then on" caps the size at 0 for every call from at on. Ignoring XFSZ makes an
// oversized write fail rather than kill the host, and because exec keeps the process, folder/pid
// names the host too.
bool writeFailingHost(const QString &folder, int at, const QString &failure)
{
    const QString script = QStringLiteral("#!/bin/sh\n"
                                          "count=$(( $(cat '%1/count' 2>/dev/null || echo 0) + 1 ))\n"
                                          "echo $count > '%1/count'\n"
                                          "if [ $count -ge %2 ] && [ '%3' = 'full from then on' ]; then\n"
                                          "    echo $$ > '%1/pid'\n"
                                          "    trap '' XFSZ && ulimit -f 0 && exec '%4' \"$@\"\n"
                                          "fi\n"
                                          "if [ $count = %2 ]; then\n"
                                          "    echo $$ > '%1/pid'\n"
                                          "    [ '%3' = crash ] && kill -KILL $$\n"
                                          "    [ '%3' = full ] && trap '' XFSZ && ulimit -f 8 && exec '%4' \"$@\"\n"
                                          "    lock=\"$TUNELARK_MEDIA_LIBRARY/.medialibrary.lock\"\n"
                                          "    [ '%3' = 'lock folder' ] && mkdir -p \"$lock\" && : > \"$lock/kept\" && "
                                          "exec '%4' \"$@\"\n"
                                          "    exec sleep 600\n"
                                          "fi\n"
                                          "exec '%4' \"$@\"\n")
                               .arg(folder)
                               .arg(at)
                               .arg(failure, scriptHostPath());
    QFile file(folder + QStringLiteral("/cscript"));
    // The result is false if the folder, the write or the owner-only permissions fail.
    return QDir().mkpath(folder) && file.open(QIODevice::WriteOnly) && file.write(script.toUtf8()) > 0 &&
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

ScriptRun runScript(const QString &script, const QString &libraryFolder, int msecs)
{
    ScriptRun result;
    // The template has no folder, so the file is made in the current working directory.
    QTemporaryFile file(QStringLiteral("XXXXXX.js"));
    if (!file.open())
        return result;
    file.write(script.toUtf8());
    file.flush();
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TUNELARK_MEDIA_LIBRARY"), libraryFolder);
    process.setProcessEnvironment(environment);
    process.start(scriptHostPath(), {QStringLiteral("//Nologo"), QStringLiteral("//E:jscript"), file.fileName()});
    // On a timeout the result is returned as default-made, and a crash gives exit code -1.
    if (!process.waitForFinished(msecs))
        return result;
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

QByteArray nestedIndex(int levels)
{
    // For example, levels 3 gives {"playlists": [], "other": [[[]]]}.
    return "{\"playlists\": [], \"other\": " + QByteArray(levels, '[') + QByteArray(levels, ']') + "}";
}

QJsonObject libraryContents(const QString &libraryFolder)
{
    const ScriptRun run = runScript(QString::fromLatin1(contentsScript), libraryFolder);
    // The result is an empty object when the script fails or prints no JSON object.
    return run.exitCode == 0 ? QJsonDocument::fromJson(run.out).object() : QJsonObject();
}

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList playlistEntries(const QString &path)
{
    QFile file(path);
    QStringList entries;
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    // Empty lines and lines starting with '#' are dropped.
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (!line.startsWith(QLatin1Char('#')))
            entries << line;
    }
    return entries;
}

QJsonObject probeMedia(const QString &path)
{
    return QJsonDocument::fromJson(run(QStringLiteral("ffprobe"),
                                       {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_format"),
                                        QStringLiteral("-show_streams"), QStringLiteral("-of"), QStringLiteral("json"), path}))
        .object();
}

QVector<qint16> decodeStereo(const QString &path)
{
    // Decodes the first audio stream to interleaved 16-bit little-endian stereo at 44100 Hz on
    // standard output.
    const QByteArray pcm = run(QStringLiteral("ffmpeg"),
                               {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                                QStringLiteral("-map"), QStringLiteral("0:a:0"), QStringLiteral("-f"), QStringLiteral("s16le"),
                                QStringLiteral("-ac"), QStringLiteral("2"), QStringLiteral("-ar"), QStringLiteral("44100"),
                                QStringLiteral("-")});
    // Each sample takes two bytes, so 8 bytes give 4 samples, or two frames. An odd last byte is
    // dropped, and a failed decode gives no samples.
    QVector<qint16> samples(pcm.size() / 2);
    for (int i = 0; i < samples.size(); ++i)
        samples[i] = qFromLittleEndian<qint16>(pcm.constData() + 2 * i);
    return samples;
}

} // namespace fixture
