/*
 * Forwards reads from the wrapped source through process(). open() copies the source's format into
 * both the source fields and the filter's own, and read() does nothing until that copy holds a
 * positive depth and channel count.
 */
#include "engine/audio/audiofilter.h"

CAudioFilter::CAudioFilter(CAudioSource *source)
    : m_sourceBitsPerSample(-1),
      m_sourceChannels(-1),
      m_sourceSampleRate(-1),
      m_sourceLength(-1),
      m_source(source)
{
}

void CAudioFilter::setSource(CAudioSource *source)
{
    m_source = source;
}

int64_t CAudioFilter::read(void **buffer, int64_t frames)
{
    // An unopened filter knows no frame size, so it cannot touch a block.
    if (!m_source || m_sourceBitsPerSample <= 0 || m_sourceChannels <= 0)
        return 0;
    // The source's count reaches process unchanged, even -1, so a subclass sees errors and ends as
    // well as data.
    const int64_t delivered = m_source->read(buffer, frames);
    return process(buffer, delivered);
}

bool CAudioFilter::open()
{
    if (!m_source)
        return false;
    m_sourceBitsPerSample = m_source->bitsPerSample();
    m_sourceChannels = m_source->channels();
    m_sourceSampleRate = m_source->sampleRate();
    m_sourceLength = m_source->length();
    m_bitsPerSample = m_sourceBitsPerSample;
    m_channels = m_sourceChannels;
    m_sampleRate = m_sourceSampleRate;
    m_length = m_sourceLength;
    return true;
}

int64_t CAudioFilter::process(void **, int64_t frames)
{
    return frames;
}
