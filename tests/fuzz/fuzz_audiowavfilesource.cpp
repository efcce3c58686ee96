// The WAV reader and the mix chain of the conversion: an accompaniment WAV reduced to mono (and
// delayed or not) on the left, the second channel of a signal WAV on the right, muxed and written
// as one WAV file, which is then opened again.
//
// Input: the length of the accompaniment WAV (32-bit little-endian, cut to what follows), the
// writer's block size in frames (16-bit little-endian, 0 taken as the writer's own), one byte of
// options (bits 0 and 1 the accompaniment's mono mode, bit 2 no delay), then the accompaniment WAV
// and after it the signal WAV.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "engine/audio/audiodelayfilter.h"
#include "engine/audio/audiomuxer.h"
#include "engine/audio/audiotomonofilter.h"
#include "engine/audio/audiowavfilesource.h"
#include "engine/audio/audiowavwriter.h"
#include "tests/fuzz/fuzzscratch.h"

namespace {

// The delay of a synchronised song's audio against its signal.
constexpr int DelayFrames = 12120;
constexpr size_t PrefixBytes = 7;

std::wstring wide(const std::string &path)
{
    return std::wstring(path.begin(), path.end());
}

// The written file must be a WAV whose samples are exactly what its header says.
void checkWritten(const std::wstring &path, off_t fileLength)
{
    CAudioWavFileSource written(path.c_str());
    if (!written.open() || written.channels() != 2
        || written.length() * 2 * written.bytesPerSample() != int64_t(fileLength) - 44)
        std::abort();
    written.close();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < PrefixBytes)
        return 0;
    const size_t rest = size - PrefixBytes;
    size_t audioBytes = size_t(data[0]) | size_t(data[1]) << 8 | size_t(data[2]) << 16 | size_t(data[3]) << 24;
    if (audioBytes > rest)
        audioBytes = rest;
    const int blockSize = data[4] | data[5] << 8;
    const uint8_t options = data[6];

    const std::string dir = fuzz::scratchDir();
    fuzz::writeFile(dir + "/audio.wav", data + PrefixBytes, audioBytes);
    fuzz::writeFile(dir + "/signal.wav", data + PrefixBytes + audioBytes, rest - audioBytes);
    const std::wstring audioPath = wide(dir + "/audio.wav");
    const std::wstring signalPath = wide(dir + "/signal.wav");
    const std::wstring outputPath = wide(dir + "/mixed.wav");

    CAudioWavFileSource audioReader(audioPath.c_str());
    CAudioWavFileSource signalReader(signalPath.c_str());
    if (audioReader.open() && signalReader.open()) {
        CAudioToMonoFilter audioMono(&audioReader);
        audioMono.setMode(options & 3);
        audioMono.open();
        CAudioDelayFilter delay(&audioMono);
        delay.setDelay(DelayFrames);
        CAudioSource *left = options & 4 ? static_cast<CAudioSource *>(&audioMono) : &delay;
        CAudioToMonoFilter signalMono(&signalReader);
        signalMono.setMode(2);
        CAudioMuxer muxer;
        muxer.addSource(left);
        muxer.addSource(&signalMono);
        if (left->open() && signalMono.open() && muxer.open()) {
            CAudioWavWriter writer(outputPath.c_str());
            writer.setSource(&muxer);
            if (blockSize > 0)
                writer.setBlockSize(blockSize);
            const int result = writer.write();
            struct stat written;
            if (result == AudioWriteDone && stat((dir + "/mixed.wav").c_str(), &written) == 0
                && muxer.bitsPerSample() == 16)
                checkWritten(outputPath, written.st_size);
        }
    }
    audioReader.close();
    signalReader.close();
    return 0;
}
