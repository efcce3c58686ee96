#pragma once

#include "engine/audio/audiosource.h"

// A stage that wraps one source and transforms its blocks. The filter does not own the source and
// does not open it: open() only takes over the source's format, so the source must be open first.
class CAudioFilter : public CAudioSource
{
public:
    explicit CAudioFilter(CAudioSource *source = nullptr);

    void setSource(CAudioSource *source);

    int64_t read(void **buffer, int64_t frames) override;
    bool open() override;

    // Transforms one block just read from the source, in place or by replacing it; returns the
    // frames it now holds. The base hands the block on unchanged.
    virtual int64_t process(void **buffer, int64_t frames);

protected:
    int m_sourceBitsPerSample;
    int m_sourceChannels;
    int m_sourceSampleRate;
    int64_t m_sourceLength;
    CAudioSource *m_source;
};
