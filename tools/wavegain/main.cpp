// wavegain: replay gain for one 16-bit PCM WAV file.
//
//   wavegain --stdout -y -g +5.53 FILE
//
// Measures the file's loudness (EBU R 128 integrated loudness), scales it toward the ReplayGain
// reference of -18 LUFS plus the pre-gain given with -g, limited so that the loudest sample does
// not clip, and writes the adjusted WAV in the same format to standard output. The file itself is
// never changed. A file that cannot be read gives a message on standard error and exit code 1;
// bad arguments give exit code 2.

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/wavegain/pcmwavfile.h"

static const double referenceLufs = -18.0;
static const size_t blockFrames = 65536;

static int usage(const char *problem)
{
    fprintf(stderr, "wavegain: %s\nusage: wavegain --stdout [-y] [-g GAIN_DB] FILE\n", problem);
    return 2;
}

static int fail(const std::string &path, const std::string &reason)
{
    fprintf(stderr, "wavegain: %s: %s\n", path.c_str(), reason.c_str());
    return 1;
}

// Loudness in LUFS and the largest sample magnitude, in one pass over the file. The loudness is
// -HUGE_VAL when nothing rises above the absolute gate (silence, or under 400 ms of audio).
static bool measure(PcmWavFile &wav, double &loudness, int &peak)
{
    ebur128_state *state = ebur128_init(unsigned(wav.channels()), unsigned(wav.sampleRate()), EBUR128_MODE_I);
    if (!state)
        return false;
    // A mono file is heard on both speakers, so it is measured as two equal channels.
    if (wav.channels() == 1)
        ebur128_set_channel(state, 0, EBUR128_DUAL_MONO);
    std::vector<int16_t> samples;
    peak = 0;
    bool ok = true;
    while (size_t frames = wav.read(samples, blockFrames)) {
        for (int16_t s : samples)
            peak = std::max(peak, std::abs(int(s)));
        if (ebur128_add_frames_short(state, samples.data(), frames) != EBUR128_SUCCESS) {
            ok = false;
            break;
        }
    }
    ok = ok && ebur128_loudness_global(state, &loudness) == EBUR128_SUCCESS;
    ebur128_destroy(&state);
    return ok;
}

static double gainFactor(double loudness, int peak, double preGainDb)
{
    if (peak == 0 || !std::isfinite(loudness))
        return 1.0;
    double factor = std::pow(10.0, (referenceLufs - loudness + preGainDb) / 20.0);
    if (factor * peak > 32767.0)
        factor = 32767.0 / peak;
    return factor;
}

int main(int argc, char **argv)
{
    bool toStdout = false;
    double preGainDb = 0.0;
    std::string path;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (strcmp(arg, "--stdout") == 0) {
            toStdout = true;
        } else if (strcmp(arg, "-y") == 0) {
            // Apply without asking: this tool never asks.
        } else if (strcmp(arg, "-g") == 0) {
            if (++i >= argc)
                return usage("-g needs a value");
            char *end = nullptr;
            preGainDb = strtod(argv[i], &end);
            if (end == argv[i] || *end || !std::isfinite(preGainDb))
                return usage("bad gain value");
        } else if (arg[0] == '-' && arg[1]) {
            return usage("unknown option");
        } else if (path.empty()) {
            path = arg;
        } else {
            return usage("more than one file");
        }
    }
    if (path.empty())
        return usage("no file");
    if (!toStdout)
        return usage("only --stdout is supported");

    PcmWavFile wav;
    std::string error;
    if (!wav.open(path, error))
        return fail(path, error);
    double loudness = 0.0;
    int peak = 0;
    if (!measure(wav, loudness, peak) || !wav.rewind())
        return fail(path, "cannot measure loudness");
    const double factor = gainFactor(loudness, peak, preGainDb);
    fprintf(stderr, "wavegain: %s: %.2f LUFS, gain %+.2f dB\n", path.c_str(), loudness, 20.0 * std::log10(factor));

    if (!writeWavHeader(stdout, wav.channels(), wav.sampleRate(), wav.frames()))
        return fail(path, "cannot write to standard output");
    std::vector<int16_t> samples;
    uint64_t written = 0;
    while (size_t frames = wav.read(samples, blockFrames)) {
        for (int16_t &s : samples)
            s = int16_t(std::lround(std::clamp(s * factor, -32768.0, 32767.0)));
        if (fwrite(samples.data(), sizeof(int16_t) * size_t(wav.channels()), frames, stdout) != frames)
            return fail(path, "cannot write to standard output");
        written += frames;
    }
    if (written != wav.frames())
        return fail(path, "read error");
    if (fflush(stdout) != 0)
        return fail(path, "cannot write to standard output");
    return 0;
}
