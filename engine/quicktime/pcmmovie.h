#pragma once

#include <QtGlobal>

#include <functional>

#include "engine/quicktime/medialayer.h"

// A movie of the system media layer: something that plays as interleaved signed 16-bit frames.
class PcmMovie : public MediaMovie
{
public:
    // Takes count frames; false stops the rendering as failed.
    using FrameSink = std::function<bool(const qint16 *frames, int count)>;

    // Checks that the file can be played; false when it is not this kind of media.
    virtual bool open() = 0;
    // Plays the whole movie from its start at the given rate and channel count (1 or 2).
    virtual bool render(int sampleRate, int channels, const FrameSink &sink) = 0;
};
