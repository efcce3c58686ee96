/*
 * Reads the options into a mode, an optional audio file, two flags and two paths, checks them,
 * then runs one TLConvertorThread conversion on its own thread while the main thread keeps
 * handling events, and prints the result code, wall time and peak memory. The command registers
 * itself through the static BenchCommand at the end.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <cstdio>

#include "bench/benchcommand.h"
#include "jobs/tlconvertorthread.h"
#include "jobs/toolsearchpath.h"

// One song conversion run as the main window's drivers run it: setters in their order, start,
// a wait in steps of 10 ms with the events processed, then the result code.
static int convert(const QStringList &args)
{
    QString mode;
    QString audio;
    bool volumeConsistency = false;
    bool alwaysPlay = false;
    QStringList files;
    for (int i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        if (arg == "--mode" && i + 1 < args.size())
            mode = args[++i];
        else if (arg == "--audio" && i + 1 < args.size())
            audio = args[++i];
        else if (arg == "--volume-consistency")
            volumeConsistency = true;
        else if (arg == "--always-play")
            alwaysPlay = true;
        else
            files << arg;
    }
    // Besides two paths and a known mode, --audio must be given exactly when the mode is sync: for
    // gm with --audio, false != true is true, so the usage text is shown. A usage error returns 2,
    // a failed conversion 1.
    if (files.size() != 2 || (mode != "album" && mode != "gm" && mode != "sync") || (mode == "sync") != !audio.isEmpty()) {
        fprintf(stderr, "convert: give --mode album|gm|sync, --audio FILE for sync only, IN and OUT.wav\n");
        return 2;
    }
    addToolsToSearchPath();

    const double start = benchSeconds();
    TLConvertorThread job;
    if (mode == "album") {
        job.setVolumeConsistencyAdjust(volumeConsistency);
        job.setInputPath(files[0]);
        job.setOutputPath(files[1]);
        job.setMode(TLConvertorThread::AlbumSongMode);
    } else if (mode == "gm") {
        job.setAlwaysPlay(alwaysPlay);
        job.setVolumeConsistencyAdjust(volumeConsistency);
        job.setInputPath(files[0]);
        job.setOutputPath(files[1]);
        job.setMode(TLConvertorThread::GeneralMidiMode);
    } else {
        // A relative --audio path is resolved against the current folder, then split into its
        // absolute folder and its bare file name for the two setters.
        const QFileInfo audioFile(audio);
        job.setVolumeConsistencyAdjust(volumeConsistency);
        job.setAudioDir(audioFile.absoluteDir());
        job.setInputPath(files[0]);
        job.setOutputPath(files[1]);
        job.setAudioFileName(audioFile.fileName());
        job.setMode(TLConvertorThread::AudioSyncMode);
    }
    job.start(QThread::InheritPriority);
    // wait(10) returns false while the job still runs, so the loop ends only once the thread has
    // finished.
    while (!job.wait(10))
        QCoreApplication::processEvents();
    const int result = job.errorCode();
    const double seconds = benchSeconds() - start;

    // benchResetPeak is not called here, so the peak covers the whole process.
    printf("convert %s: result %d, %.3f s, peak %ld KiB\n", qPrintable(mode), result, seconds, benchPeakKiB());
    return result == 0 ? 0 : 1;
}

static const BenchCommand command("convert",
                                  "--mode album|gm|sync [--volume-consistency] [--always-play] [--audio FILE] IN OUT.wav",
                                  convert);
