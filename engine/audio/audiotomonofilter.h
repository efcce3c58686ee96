#pragma once

#include "engine/audio/audiofilter.h"

// Reduces a 16-bit stream to one channel. Mode 0 (and any unknown mode) averages the first two
// channels, mode 1 keeps the first, mode 2 the second. A one-channel source passes unchanged.
class CAudioToMonoFilter : public CAudioFilter
{
public:
    explicit CAudioToMonoFilter(CAudioSource *source = nullptr);

    void setMode(int mode);

    // Fails for a source of several channels whose samples are not 16-bit.
    bool open() override;
    // Without memory for the mono block the input block is released and -1 is returned.
    int64_t process(void **buffer, int64_t frames) override;

private:
    int m_mode;
};
