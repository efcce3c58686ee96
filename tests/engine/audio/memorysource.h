#pragma once

#include <QByteArray>
#include <QVector>

#include <cstdlib>
#include <cstring>

#include "engine/audio/audiosource.h"
#include "tests/support/wavfixture.h"

// A source over samples held in memory, keeping the block contract: it allocates the block when
// given none, delivers at most maxPerRead frames a read and leaves a null block at the end.
class MemorySource : public CAudioSource
{
public:
    MemorySource(int channels, const QByteArray &samples, int bits = 16, int rate = 44100)
        : m_samples(samples)
    {
        m_channels = channels;
        m_bitsPerSample = bits;
        m_sampleRate = rate;
        m_length = frameBytes() > 0 ? samples.size() / frameBytes() : 0;
    }
    MemorySource(int channels, const QVector<qint16> &samples)
        : MemorySource(channels, fixture::pcm16(samples))
    {
    }

    // Silence of the given length; only frames actually read are allocated.
    static MemorySource *silence(int channels, qint64 frames)
    {
        MemorySource *source = new MemorySource(channels, QByteArray());
        source->m_length = frames;
        source->m_silent = true;
        return source;
    }

    int64_t read(void **buffer, int64_t frames) override
    {
        int64_t count = frames;
        if (count > m_length - m_position)
            count = m_length - m_position;
        if (maxPerRead > 0 && count > maxPerRead)
            count = maxPerRead;
        if (count <= 0) {
            free(*buffer);
            *buffer = nullptr;
            return 0;
        }
        const size_t bytes = size_t(count) * size_t(frameBytes());
        if (!*buffer) {
            // calloc keeps long silences cheap: fresh pages are zero without being touched.
            *buffer = m_silent ? calloc(1, bytes) : malloc(bytes);
        } else if (m_silent) {
            memset(*buffer, 0, bytes);
        }
        if (!m_silent)
            memcpy(*buffer, m_samples.constData() + m_position * frameBytes(), bytes);
        m_position += count;
        return count;
    }

    bool open() override
    {
        ++openCount;
        return opens;
    }

    void rewind() { m_position = 0; }
    int64_t frameBytes() const { return int64_t(m_channels) * bytesPerSample(); }

    int64_t maxPerRead = 0;
    bool opens = true;
    int openCount = 0;

private:
    QByteArray m_samples;
    bool m_silent = false;
    int64_t m_position = 0;
};

// Everything a stage delivers until its end, read in requests of the given size.
inline QByteArray readAll(CAudioSource &source, int64_t request, QVector<int64_t> *counts = nullptr)
{
    QByteArray all;
    for (;;) {
        void *block = nullptr;
        const int64_t frames = source.read(&block, request);
        if (counts)
            counts->append(frames);
        if (frames <= 0) {
            free(block);
            return all;
        }
        all.append(static_cast<const char *>(block), int(frames * source.channels() * source.bytesPerSample()));
        free(block);
    }
}
