#pragma once

#include <cstdint>

// One MIDI event as the parser collects it and as the event queue keeps it. Every field starts
// zeroed apart from the tempo and division in force, so a record never carries a stale byte.
struct CMIDIEventRecord
{
    static constexpr int BufferSize = 512;

    uint32_t tempo = 500000;    // microseconds per quarter note in force
    int32_t division = 480;     // ticks per quarter note
    uint64_t sampleTime = 0;    // absolute time in samples at 44100 Hz
    int32_t deltaTicks = 0;     // the delta time being read
    uint32_t ticks = 0;         // absolute time in ticks within the current track
    // While collecting: the bytes collected so far. Handed to a handler: the index of the last byte.
    int32_t length = 0;
    int32_t metaLength = 0;     // data length of the meta event being read
    uint8_t bytes[BufferSize] = {};
};
