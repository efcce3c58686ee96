// The KH converter on a song file, as the conversion pipelines run it: a Standard MIDI file or an
// Ogg song converted to a signal WAV, and an Ogg song also demultiplexed into a WAV and a MIDI file.

#include <ogg/ogg.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/pianodata/khconverter.h"
#include "tests/fuzz/fuzzscratch.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t *data, size_t size, size_t maxSize);

namespace {

// 1 MiB of WAV, about 6 seconds of song: the preroll, the lead-in and a run of events. A short
// input can state a signal that runs for days; past this the converter's writes fail and it
// stops, which is all a bound here may do.
constexpr uint64_t MostWavBytes = 1u << 20;

// Every Ogg page carries a checksum, so nearly every mutation would only test the page being
// refused. Mutated inputs get their checksums mended, all but one in eight.
void mendOggChecksums(uint8_t *data, size_t size)
{
    for (size_t at = 0; at + 27 <= size; ++at) {
        if (std::memcmp(data + at, "OggS", 4) != 0)
            continue;
        const size_t segments = data[at + 26];
        const size_t headerLength = 27 + segments;
        if (at + headerLength > size)
            break;
        size_t bodyLength = 0;
        for (size_t i = 0; i < segments; ++i)
            bodyLength += data[at + 27 + i];
        if (at + headerLength + bodyLength > size)
            continue;
        ogg_page page;
        page.header = data + at;
        page.header_len = long(headerLength);
        page.body = data + at + headerLength;
        page.body_len = long(bodyLength);
        ogg_page_checksum_set(&page);
    }
}

int convert(const std::string &input, bool demultiplex)
{
    const std::string wav = fuzz::scratchDir() + "/song.wav";
    const std::string midi = fuzz::scratchDir() + "/song.demux.mid";
    CKHConverter converter;
    if (!converter.openInput(input) || !converter.openWav(wav))
        std::abort();
    if (demultiplex && !converter.openMidi(midi))
        std::abort();
    srand(1);
    const int result = converter.convert();
    converter.closeWav();
    if (demultiplex)
        converter.closeMidi();
    converter.closeInput();
    return result;
}

} // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t *data, size_t size, size_t maxSize, unsigned int seed)
{
    size = LLVMFuzzerMutate(data, size, maxSize);
    if (seed % 8 != 0)
        mendOggChecksums(data, size);
    return size;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Here rather than at start-up, where the fuzzer's own handler of the signal would follow.
    static const bool limited = (fuzz::limitFileSize(MostWavBytes), true);
    (void)limited;
    const std::string input = fuzz::scratchDir() + "/song";
    fuzz::writeFile(input, data, size);
    convert(input, false);
    if (size >= 4 && std::memcmp(data, "OggS", 4) == 0)
        convert(input, true);
    return 0;
}
