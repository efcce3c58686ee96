#include "engine/audio/audiotomonofilter.h"

#include <cstdlib>
#include <cstring>

#include "engine/audio/audioblock.h"

CAudioToMonoFilter::CAudioToMonoFilter(CAudioSource *source)
    : CAudioFilter(source), m_mode(0)
{
}

void CAudioToMonoFilter::setMode(int mode)
{
    m_mode = mode;
}

bool CAudioToMonoFilter::open()
{
    if (!CAudioFilter::open())
        return false;
    if (m_sourceChannels > 1 && bytesForBits(m_sourceBitsPerSample) != 2) {
        // The reduction reads 16-bit samples; any other depth would be read past its frames.
        // Forgetting the format keeps later reads at 0 frames.
        m_sourceBitsPerSample = m_sourceChannels = -1;
        m_bitsPerSample = m_channels = -1;
        return false;
    }
    m_channels = 1;
    return true;
}

int64_t CAudioToMonoFilter::process(void **buffer, int64_t frames)
{
    if (m_sourceChannels == 1 || frames <= 0)
        return frames;
    size_t bytes = 0;
    int16_t *mono = nullptr;
    if (audioBlockBytes(frames, sizeof(int16_t), &bytes))
        mono = static_cast<int16_t *>(calloc(1, bytes));
    if (!mono) {
        free(*buffer);
        *buffer = nullptr;
        return -1;
    }
    const int16_t *input = static_cast<const int16_t *>(*buffer);
    const size_t stride = size_t(m_sourceChannels);
    switch (m_mode) {
    case 1:
        for (int64_t k = 0; k < frames; ++k)
            mono[k] = input[size_t(k) * stride];
        break;
    case 2:
        for (int64_t k = 0; k < frames; ++k)
            mono[k] = input[size_t(k) * stride + 1];
        break;
    default:
        // The sum is formed in 32 bits and shifted with its sign, so the halving rounds towards
        // minus infinity: -1 and 0 give -1.
        for (int64_t k = 0; k < frames; ++k) {
            const int32_t sum = int32_t(input[size_t(k) * stride]) + int32_t(input[size_t(k) * stride + 1]);
            mono[k] = int16_t(sum >> 1);
        }
        break;
    }
    free(*buffer);
    *buffer = mono;
    return frames;
}
