/*
 * Converts one song file through CKHConverter into a WAV, optionally also writing a MIDI file,
 * then prints the result, wall time, speed against the song's length and peak memory to stderr.
 */
#include "bench/benchcommand.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

#include "engine/pianodata/khconverter.h"

// Converts one song file through the KH converter the way the conversion pipelines do (srand(1)
// just before convert) and reports how fast that was against the song's own length.
static int runKh(const QStringList &args)
{
    // Either exactly two arguments, or four with --demux as the third.
    if (args.size() != 2 && !(args.size() == 4 && args[2] == QLatin1String("--demux"))) {
        fprintf(stderr, "usage: tunelark-bench kh IN OUT.wav [--demux OUT.mid]\n");
        return 2;
    }
    const std::string input = args[0].toLatin1().toStdString();
    const std::string wav = args[1].toLatin1().toStdString();

    const double start = benchSeconds();
    CKHConverter converter;
    converter.openInput(input);
    converter.openWav(wav);
    if (args.size() == 4)
        converter.openMidi(args[3].toLatin1().toStdString());
    srand(1);
    const int result = converter.convert();
    const bool complete = converter.closeWav();
    if (args.size() == 4)
        converter.closeMidi();
    converter.closeInput();
    const double seconds = benchSeconds() - start;

    struct stat info {};
    // The song's length comes from the WAV's size, less a 44-byte header, at 4 bytes per frame and
    // 44100 frames a second: 10,584,044 bytes give 60.0 s. Without the file it is 0.
    const double songSeconds = stat(wav.c_str(), &info) == 0 ? double(info.st_size - 44) / 4.0 / 44100.0 : 0.0;
    fprintf(stderr, "kh: result %d%s, wall %.3f s, song %.1f s, %.0fx real time, peak %ld KiB\n", result,
            complete ? "" : " (WAV incomplete)", seconds, songSeconds, seconds > 0 ? songSeconds / seconds : 0.0,
            benchPeakKiB());
    // Succeeds only when convert returned 0 and closeWav reported the WAV complete.
    return result == 0 && complete ? 0 : 1;
}

static const BenchCommand kh("kh", "IN OUT.wav [--demux OUT.mid]", runKh);
