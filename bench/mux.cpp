#include <QFileInfo>

#include <cstdio>
#include <malloc.h>
#include <thread>

#include "bench/benchcommand.h"
#include "engine/audio/audiodelayfilter.h"
#include "engine/audio/audiomuxer.h"
#include "engine/audio/audiotomonofilter.h"
#include "engine/audio/audiowavfilesource.h"
#include "engine/audio/audiowavwriter.h"

// The conversion's delayed mix: the accompaniment averaged to mono and delayed on the left, the
// signal's second channel on the right, written as one WAV file. Returns the writer's code, or -1
// when the chain cannot be opened.
static int mixWithDelay(const std::wstring &audioPath, const std::wstring &signalPath, const std::wstring &outPath)
{
    CAudioWavFileSource audioReader(audioPath.c_str());
    CAudioWavFileSource signalReader(signalPath.c_str());
    if (!audioReader.open() || !signalReader.open())
        return -1;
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
    if (!muxer.open())
        return -1;
    CAudioWavWriter writer(outPath.c_str());
    writer.setSource(&muxer);
    const int result = writer.write();
    audioReader.close();
    signalReader.close();
    return result;
}

static int runMux(const QStringList &args)
{
    if (args.size() != 3) {
        fprintf(stderr, "usage: tunelark-bench mux AUDIO.wav SIGNAL.wav OUT.wav\n");
        return 2;
    }
    const std::wstring audioPath = args.at(0).toStdWString();
    const std::wstring signalPath = args.at(1).toStdWString();
    const std::wstring outPath = args.at(2).toStdWString();

    // The conversion job runs the chain in its worker thread, so the bench does too. Each stage
    // frees its blocks of a few hundred KiB after every block; with glibc's default policy the heap
    // hands them back to the system and faults them in again for the next block, which costs more
    // than the mix itself. The second run keeps 4 MiB of heap top instead, the policy the
    // application can set at start-up.
    const auto timedRun = [&](int *result) {
        const double start = benchSeconds();
        std::thread worker([&] { *result = mixWithDelay(audioPath, signalPath, outPath); });
        worker.join();
        return benchSeconds() - start;
    };
    int defaultResult = -1;
    const double defaultSeconds = timedRun(&defaultResult);
    mallopt(M_TOP_PAD, 4 << 20);
    int keptResult = -1;
    const double keptSeconds = timedRun(&keptResult);

    if (defaultResult < 0 || keptResult < 0) {
        fprintf(stderr, "mux: cannot open the inputs, or they differ in sample size or rate\n");
        return 1;
    }
    printf("mux: %.3f s wall with the default heap policy, %.3f s with 4 MiB of heap top kept; peak %ld KiB;"
           " %lld output bytes; write codes %d %d\n",
           defaultSeconds, keptSeconds, benchPeakKiB(), static_cast<long long>(QFileInfo(args.at(2)).size()),
           defaultResult, keptResult);
    return defaultResult == 0 && keptResult == 0 ? 0 : 1;
}

static const BenchCommand muxCommand("mux", "AUDIO.wav SIGNAL.wav OUT.wav", runMux);
