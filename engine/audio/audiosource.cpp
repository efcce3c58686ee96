/*
 * Default stage behaviour: the accessors report the format fields, which stay -1 until a subclass
 * fills them, and open() succeeds without doing anything.
 */
#include "engine/audio/audiosource.h"

int bytesForBits(int bits)
{
    if (bits <= 0)
        return 0;
    // Rounds up to whole bytes: 12 bits give 1 + 1 = 2 bytes, and 24 bits give exactly 3.
    return bits / 8 + (bits % 8 != 0 ? 1 : 0);
}

CAudioSource::CAudioSource()
    : m_bitsPerSample(-1), m_channels(-1), m_sampleRate(-1), m_length(-1)
{
}

CAudioSource::~CAudioSource() = default;

int CAudioSource::bitsPerSample() const
{
    return m_bitsPerSample;
}

int CAudioSource::channels() const
{
    return m_channels;
}

bool CAudioSource::open()
{
    return true;
}

int CAudioSource::sampleRate() const
{
    return m_sampleRate;
}

int64_t CAudioSource::length() const
{
    return m_length;
}

int CAudioSource::bytesPerSample() const
{
    return bytesForBits(m_bitsPerSample);
}
