#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

class QTemporaryDir;

// Looks at the media library of the script host stand-in the way a user's programs would: through
// scripts run by the real host, through its playlist files, and through FFmpeg's own tools.
namespace fixture {

// The folders of a sync in a new temporary folder: the data folder (under "data", the settings'
// folder/tunelark, with settings of its own under "settings") and the media library (under
// "library", named to the script host by TUNELARK_MEDIA_LIBRARY).
class SyncFolders
{
public:
    SyncFolders();
    ~SyncFolders();

    bool isValid() const { return valid; }
    QString filePath(const QString &name) const;

    QString dataFolder;
    QString libraryFolder;

private:
    std::unique_ptr<QTemporaryDir> dir;
    bool valid = false;
};

struct ScriptRun
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// The host of the build's tools folder (TUNELARK_TOOLS_DIR).
QString scriptHostPath();

// A host for the front of the search path, written into folder as "cscript": it runs the real one,
// except for its run number `at` (counted in folder), which hangs ("hang"), dies by a signal
// ("crash"), finds the disk full ("full") or first puts a folder with a file in the place of the
// lock of the library that TUNELARK_MEDIA_LIBRARY names ("lock folder"), or for every run from
// `at` on, which finds the disk full to the last byte ("full from then on"); the failing run's
// process ID is put into folder/pid.
bool writeFailingHost(const QString &folder, int at, const QString &failure);

// Runs the script text with the real host on the library folder (TUNELARK_MEDIA_LIBRARY); a host
// that has not ended after msecs is stopped, and the run has no exit code.
ScriptRun runScript(const QString &script, const QString &libraryFolder, int msecs = 120000);

// An index of the media library whose one member of no meaning to the host holds `levels` arrays,
// each in the one before, as another program's index may nest.
QByteArray nestedIndex(int levels);

// The library as its automation object shows it: {"encoder": name, "selected": playlist name or
// null, "playlists": [{"name", "id", "tracks": [{"artist", "genre", "album", "excludeFromShuffle"}]}]}.
// An empty object when the script failed.
QJsonObject libraryContents(const QString &libraryFolder);

// The whole file, or nothing when it cannot be read.
QByteArray readBytes(const QString &path);

// The entries of an .m3u8 file: the lines that are not comments, in order.
QStringList playlistEntries(const QString &path);

// ffprobe's view of a media file: {"format": {..., "tags": {...}}, "streams": [...]}.
QJsonObject probeMedia(const QString &path);

// The audio of a media file decoded by ffmpeg to 16-bit stereo at 44100 Hz, interleaved.
QVector<qint16> decodeStereo(const QString &path);

} // namespace fixture
