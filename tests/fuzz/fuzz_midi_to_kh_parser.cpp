// The MIDI byte parser and the signal generator, fed the input byte by byte and then drained.
//
// Input: one byte of modes, two bytes of ticks per quarter note (big-endian, 0 taken as 1), then
// the MIDI bytes. Mode bit 0 switches file mode off, bit 1 delta mode off; the upper six bits are
// the samples between two bytes when delta mode is off. The converter always uses file and delta
// mode; the others reach the parts of the byte parser only it does not.

#include <cstdint>
#include <cstdlib>

#include "engine/pianodata/midi_to_kh_parser.h"

namespace {

// About 6 seconds of signal: past the preroll and a run of events, short enough that a song whose
// events lie hours apart does not stall the run.
constexpr int64_t MostSamples = int64_t(1) << 18;

// Runs once per sample: coverage hooks on its comparisons would cost more than the generator does,
// and what it calls between pulses keeps its own.
__attribute__((no_sanitize("coverage"))) void drain(CMIDI_to_KH_Parser &generator)
{
    // The length the converter judges a song by before it writes a sample is the rendering's own.
    const uint64_t length = generator.signalLength();
    int sample = 0;
    for (int64_t n = 0; n < MostSamples; ++n) {
        const int result = generator.nextSample(&sample);
        if (result == -1) {
            // The end of the signal stays the end.
            if (generator.nextSample(&sample) != -1 || length != uint64_t(n))
                std::abort();
            return;
        }
        // -2 is a state the generator must never reach, and the signal has only its two levels.
        if (result != 1 || (sample != CMIDI_to_KH_Parser::PulseLevel && sample != -CMIDI_to_KH_Parser::PulseLevel))
            std::abort();
    }
    if (length < uint64_t(MostSamples))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    const uint8_t modes = data[0];
    const int division = data[1] << 8 | data[2];

    CMIDI_to_KH_Parser generator;
    if (modes & 1)
        generator.setFileMode(false);
    if (modes & 2)
        generator.setDeltaMode(false);
    generator.setDivision(division ? division : 1);
    const int64_t step = modes >> 2;
    for (size_t i = 3; i < size; ++i)
        generator.parseByte(data[i], int64_t(i) * step);

    drain(generator);
    return 0;
}
