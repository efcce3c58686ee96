#include "engine/audio/audiodelayfilter.h"

#include <cstdlib>
#include <cstring>

#include "engine/audio/audioblock.h"

// 0.2 seconds at 44100 Hz.
static const int defaultDelayFrames = 8820;

CAudioDelayFilter::CAudioDelayFilter(CAudioSource *source)
    : CAudioFilter(source), m_delay(defaultDelayFrames), m_delayLeft(defaultDelayFrames)
{
}

bool CAudioDelayFilter::open()
{
    if (!CAudioFilter::open())
        return false;
    m_delayLeft = m_delay;
    m_length = m_sourceLength + m_delay;
    return true;
}

int64_t CAudioDelayFilter::setDelay(int frames)
{
    m_delay = frames;
    m_delayLeft = frames;
    m_length = m_sourceLength + frames;
    return m_length;
}

int64_t CAudioDelayFilter::process(void **buffer, int64_t frames)
{
    if (m_delayLeft <= 0 || frames < 0)
        return frames;
    const int64_t delay = m_delayLeft;
    const size_t frameBytes = size_t(m_channels) * size_t(bytesPerSample());
    size_t bytes = 0;
    // The silence goes in front of the block in place: one realloc and one overlapping move
    // instead of a second block and a copy.
    if (!audioBlockBytes(frames + delay, int64_t(frameBytes), &bytes) || !resizeAudioBlock(buffer, bytes)) {
        // The source's block must not outlive a failed grow: the stream ends here.
        free(*buffer);
        *buffer = nullptr;
        return 0;
    }
    char *block = static_cast<char *>(*buffer);
    memmove(block + size_t(delay) * frameBytes, block, size_t(frames) * frameBytes);
    memset(block, 0, size_t(delay) * frameBytes);
    m_delayLeft = 0;
    return frames + delay;
}
