#pragma once

#include "engine/audio/audiofilter.h"

// Prepends silence to a stream: the first read after open() delivers the delay's frames of zeros
// followed by the source's first block, so it returns more frames than were asked for.
class CAudioDelayFilter : public CAudioFilter
{
public:
    explicit CAudioDelayFilter(CAudioSource *source = nullptr);

    bool open() override;
    int64_t process(void **buffer, int64_t frames) override;

    // Sets the delay and restarts it; returns the new length (the source's length + frames).
    virtual int64_t setDelay(int frames);

private:
    int m_delay;
    int m_delayLeft;
};
