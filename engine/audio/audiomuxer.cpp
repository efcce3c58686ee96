#include "engine/audio/audiomuxer.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "engine/audio/audioblock.h"

CAudioMuxer::CAudioMuxer()
    : m_sourceCount(0)
{
}

CAudioMuxer::~CAudioMuxer()
{
    freeBlocks();
}

bool CAudioMuxer::open()
{
    if (!CAudioSource::open() || m_sourceCount == 0)
        return false;
    for (CAudioSource *source : m_sources) {
        if (!source || !source->open())
            return false;
    }
    CAudioSource *first = m_sources.front();
    int channels = 0;
    for (CAudioSource *source : m_sources) {
        if (source->bitsPerSample() != first->bitsPerSample() || source->sampleRate() != first->sampleRate())
            return false;
        channels += source->channels();
    }
    m_channels = channels;
    m_bitsPerSample = first->bitsPerSample();
    m_sampleRate = first->sampleRate();
    m_length = first->length();
    return true;
}

int64_t CAudioMuxer::read(void **buffer, int64_t frames)
{
    // Without an open() there is no frame size to build a block with.
    if (m_sourceCount == 0 || m_channels <= 0 || bytesPerSample() <= 0)
        return 0;
    freeBlocks();
    const size_t sampleBytes = size_t(bytesPerSample());
    int64_t longest = 0;
    for (size_t i = 0; i < m_sources.size(); ++i) {
        const int64_t count = m_sources[i]->read(&m_blocks[i], frames);
        m_frameCounts[i] = count > 0 ? count : 0;
        if (m_frameCounts[i] > longest)
            longest = m_frameCounts[i];
    }
    try {
        // Shorter blocks are topped up by reading again rather than keeping leftovers between
        // reads, so every output block is complete and no state carries over.
        for (size_t i = 0; i < m_sources.size(); ++i) {
            const int sourceChannels = m_sources[i]->channels();
            const size_t frameBytes = size_t(sourceChannels > 0 ? sourceChannels : 0) * sampleBytes;
            // A source of no channels adds nothing to a frame, so there is nothing to pad.
            if (frameBytes > 0 && m_frameCounts[i] < longest)
                padSource(i, longest, frameBytes);
        }
        size_t bytes = 0;
        if (!audioBlockBytes(longest, int64_t(size_t(m_channels) * sampleBytes), &bytes)
            || !resizeAudioBlock(buffer, bytes))
            throw std::runtime_error("realloc failed");
    } catch (const std::runtime_error &) {
        freeBlocks();
        free(*buffer);
        *buffer = nullptr;
        return 0;
    }
    interleave(buffer, longest);
    freeBlocks();
    return longest;
}

void CAudioMuxer::padSource(size_t index, int64_t frames, size_t frameBytes)
{
    size_t bytes = 0;
    if (!audioBlockBytes(frames, int64_t(frameBytes), &bytes) || !resizeAudioBlock(&m_blocks[index], bytes))
        throw std::runtime_error("realloc failed");
    char *block = static_cast<char *>(m_blocks[index]);
    int64_t &count = m_frameCounts[index];
    // Whatever the source cannot deliver stays silent.
    memset(block + size_t(count) * frameBytes, 0, size_t(frames - count) * frameBytes);
    while (count < frames) {
        void *more = nullptr;
        const int64_t delivered = m_sources[index]->read(&more, frames - count);
        if (delivered <= 0) {
            free(more);
            break;
        }
        const int64_t used = delivered < frames - count ? delivered : frames - count;
        memcpy(block + size_t(count) * frameBytes, more, size_t(used) * frameBytes);
        free(more);
        count += used;
    }
}

void CAudioMuxer::interleave(void **buffer, int64_t frames)
{
    // At the end of the stream the block is null, and stepping through it would be undefined.
    if (frames <= 0)
        return;
    char *out = static_cast<char *>(*buffer);
    const size_t sampleBytes = size_t(bytesPerSample());
    for (size_t i = 0; i < m_sources.size(); ++i) {
        const int sourceChannels = m_sources[i]->channels();
        const size_t frameBytes = size_t(sourceChannels > 0 ? sourceChannels : 0) * sampleBytes;
        if (frameBytes == 0)
            continue;
        const char *in = static_cast<const char *>(m_blocks[i]);
        const size_t outFrameBytes = size_t(m_channels) * sampleBytes;
        char *target = out;
        // The common two-byte case gets a fixed-size copy the compiler can turn into one move.
        if (frameBytes == 2) {
            for (int64_t f = 0; f < frames; ++f, in += 2, target += outFrameBytes)
                memcpy(target, in, 2);
        } else {
            for (int64_t f = 0; f < frames; ++f, in += frameBytes, target += outFrameBytes)
                memcpy(target, in, frameBytes);
        }
        out += frameBytes;
    }
}

void CAudioMuxer::freeBlocks()
{
    for (size_t i = 0; i < m_blocks.size(); ++i) {
        free(m_blocks[i]);
        m_blocks[i] = nullptr;
        m_frameCounts[i] = 0;
    }
}

void CAudioMuxer::addSource(CAudioSource *source)
{
    m_sources.push_back(source);
    m_blocks.push_back(nullptr);
    m_frameCounts.push_back(0);
    ++m_sourceCount;
}

void CAudioMuxer::setSourceAt(int number, CAudioSource *source)
{
    if (number >= 1 && number <= m_sourceCount)
        m_sources[size_t(number - 1)] = source;
}

int CAudioMuxer::sourceCount() const
{
    return m_sourceCount;
}
