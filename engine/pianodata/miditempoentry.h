#pragma once

#include <cstdint>

// One entry of the tempo map: the tempo that starts at a tick, and the sample time of that tick.
struct CMIDITempoEntry
{
    uint32_t tempo = 500000;
    uint64_t sampleTime = 0;
    uint32_t tick = 0;
};
