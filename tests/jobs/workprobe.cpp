// Runs one piece of work in a process of its own and holds it in the middle of a write: the first
// write that takes a file past BYTES stops there, the probe prints "stopped" and waits, so that the
// test can kill it at that point, as a crash or a person ends the program.
//
//   workprobe BYTES convert SONG RECORDING OUTPUT    a song synchronised with a WAV recording
//   workprobe BYTES album SONG OUTPUT                an album song, MIDI or Ogg
//   workprobe BYTES general-midi SONG OUTPUT         a General MIDI song
//   workprobe BYTES KIND-evened ...                  any of these with volume consistency
//   workprobe BYTES download URL TARGET
//   workprobe BYTES extract PACKAGE INDEX FOLDER
//   workprobe BYTES import PACKAGE LIBRARY
//   workprobe BYTES sync SETTINGS                    a sync's job on the data folder of the settings
//                                                    in the folder SETTINGS, from its first step
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

#include "engine/package/albumarchive.h"
#include "jobs/curlwrapper.h"
#include "jobs/tlconvertorthread.h"
#include "jobs/tldownloadthread.h"
#include "jobs/tlimportthread.h"
#include "jobs/tlitunesthread.h"
#include "jobs/toolsearchpath.h"
#include "tests/support/writehold.h"

namespace {

int runToEnd(QThread &job)
{
    job.start();
    job.wait();
    return 0;
}

// The replay-gain tool is a process of its own, which the limit cuts short without holding it: the
// stand-in put first on the search path runs it and then holds the probe, so that a conversion can
// be killed in the tool's output too.
void holdInTheReplayGainTool()
{
    addToolsToSearchPath();
    qputenv("WORK_PROBE_WAVEGAIN", QFile::encodeName(QStandardPaths::findExecutable(QStringLiteral("wavegain"))));
    qputenv("PATH", HELD_TOOLS_DIR ":" + qgetenv("PATH"));
}

int convert(const QString &kind, const QStringList &files)
{
    const bool evened = kind.endsWith(QLatin1String("-evened"));
    const QString conversion = evened ? kind.chopped(7) : kind;
    const int mode = conversion == QLatin1String("convert") ? TLConvertorThread::AudioSyncMode
        : conversion == QLatin1String("album")              ? TLConvertorThread::AlbumSongMode
        : conversion == QLatin1String("general-midi")       ? TLConvertorThread::GeneralMidiMode
                                                            : 0;
    const int fileCount = mode == TLConvertorThread::AudioSyncMode ? 3 : 2;
    if (mode == 0 || files.size() != fileCount)
        return 2;
    holdInTheReplayGainTool();
    TLConvertorThread job;
    job.setVolumeConsistencyAdjust(evened);
    job.setInputPath(files.first());
    job.setOutputPath(files.last());
    if (mode == TLConvertorThread::AudioSyncMode) {
        const QFileInfo recording(files[1]);
        job.setAudioDir(recording.dir());
        job.setAudioFileName(recording.fileName());
    }
    job.setMode(mode);
    return runToEnd(job);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2)
        return 2;

    fixture::holdWritesPastTheLimit();
    const rlim_t bytes = args[0].toULongLong();
    const rlimit limit { bytes, bytes };
    if (bytes == 0 || setrlimit(RLIMIT_FSIZE, &limit) != 0)
        return 3;

    const QString kind = args[1];
    if (kind == "download" && args.size() == 4) {
        CurlWrapper::globalInit();
        TLDownloadThread job;
        job.setFileName(args[3]);
        job.setUrl(QUrl(args[2]));
        return runToEnd(job);
    }
    if (kind == "extract" && args.size() == 5) {
        AlbumArchive package(QFile::encodeName(args[2]).constData());
        return package.extractSong(args[3].toInt(), QFile::encodeName(args[4]).constData()) == 0 ? 0 : 1;
    }
    if (kind == "sync" && args.size() == 3) {
        QCoreApplication::setOrganizationName(QStringLiteral("Keyharbor"));
        QCoreApplication::setApplicationName(QStringLiteral("Tunelark"));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, args[2]);
        TLItunesThread job;
        job.setPlaylistName(QStringLiteral("Evening"));
        return runToEnd(job);
    }
    if (kind == "import" && args.size() == 4) {
        TLImportThread job;
        job.setFileName(args[2]);
        job.setLibraryDir(QDir(args[3]));
        return runToEnd(job);
    }
    return convert(kind, args.mid(2));
}
