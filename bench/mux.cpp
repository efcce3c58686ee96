#include <QFileInfo>

#include <cstdio>

#include "bench/benchcommand.h"
#include "engine/audio/audiodelayfilter.h"
#include "engine/audio/audiomuxer.h"
#include "engine/audio/audiotomonofilter.h"
#include "engine/audio/audiowavfilesource.h"
#include "engine/audio/audiowavwriter.h"

// The conversion's delayed mix: the accompaniment averaged to mono and delayed on the left, the
// signal's second channel on the right, written as one WAV file.
static int runMux(const QStringList &args)
{
    if (args.size() != 3) {
        fprintf(stderr, "usage: tunelark-bench mux AUDIO.wav SIGNAL.wav OUT.wav\n");
        return 2;
    }
    const std::wstring audioPath = args.at(0).toStdWString();
    const std::wstring signalPath = args.at(1).toStdWString();
    const std::wstring outPath = args.at(2).toStdWString();

    const double start = benchSeconds();
    CAudioWavFileSource audioReader(audioPath.c_str());
    CAudioWavFileSource signalReader(signalPath.c_str());
    if (!audioReader.open() || !signalReader.open()) {
        fprintf(stderr, "mux: cannot open the input WAV files\n");
        return 1;
    }
    CAudioToMonoFilter audioMono(&audioReader);
    audioMono.open();
    CAudioDelayFilter delayed(&audioMono);
    // The conversion's delay of the accompaniment against the signal.
    delayed.setDelay(12120);
    CAudioToMonoFilter signalMono(&signalReader);
    signalMono.setMode(2);
    delayed.open();
    signalMono.open();
    CAudioMuxer muxer;
    muxer.addSource(&delayed);
    muxer.addSource(&signalMono);
    if (!muxer.open()) {
        fprintf(stderr, "mux: the inputs differ in sample size or rate\n");
        return 1;
    }
    CAudioWavWriter writer(outPath.c_str());
    writer.setSource(&muxer);
    const int result = writer.write();
    audioReader.close();
    signalReader.close();
    const double seconds = benchSeconds() - start;

    const qint64 bytes = QFileInfo(args.at(2)).size();
    printf("mux: %.3f s wall, peak %ld KiB, %lld output bytes, write code %d\n", seconds, benchPeakKiB(),
           static_cast<long long>(bytes), result);
    return result == 0 ? 0 : 1;
}

static const BenchCommand muxCommand("mux", "AUDIO.wav SIGNAL.wav OUT.wav", runMux);
