#include "engine/audio/audiofilesource.h"

#include <cstdlib>

#include "engine/audio/audioblock.h"
#include "engine/audio/wideduplicate.h"
#include "engine/audio/widefile.h"

CAudioFileSource::CAudioFileSource(const wchar_t *path)
    : m_path(wideDuplicate(path)), m_file(nullptr)
{
}

CAudioFileSource::~CAudioFileSource()
{
    // Not the virtual close(): a subclass is gone by now.
    if (m_file)
        fclose(m_file);
    free(m_path);
}

int64_t CAudioFileSource::read(void **buffer, int64_t frames)
{
    if (m_bitsPerSample < 1 || m_channels < 1 || !m_file)
        return -1;
    const size_t sampleBytes = size_t(bytesPerSample());
    const size_t frameBytes = sampleBytes * size_t(m_channels);
    size_t bytes = 0;
    if (!audioBlockBytes(frames, int64_t(frameBytes), &bytes))
        return -1;
    if (!*buffer) {
        *buffer = calloc(1, bytes > 0 ? bytes : 1);
        if (!*buffer)
            return -1;
    }
    const size_t samples = fread(*buffer, sampleBytes, bytes / sampleBytes, m_file);
    // A trailing partial frame is dropped.
    const int64_t delivered = int64_t(samples / size_t(m_channels));
    if (delivered != frames || delivered == 0)
        resizeAudioBlock(buffer, size_t(delivered) * frameBytes);
    return delivered;
}

bool CAudioFileSource::open()
{
    CAudioSource::open();
    m_bitsPerSample = m_channels = m_sampleRate = -1;
    m_length = -1;
    if (!m_path)
        return false;
    return openFile(m_path);
}

void CAudioFileSource::close()
{
    if (m_file)
        fclose(m_file);
    m_file = nullptr;
}

bool CAudioFileSource::openFile(const wchar_t *path)
{
    if (m_file)
        return true;
    // The file may be one the person picked by name: a pipe or a device under that name would hold
    // the read, and the conversion with it, for ever.
    m_file = wideFopenRegular(path);
    return m_file != nullptr;
}

bool CAudioFileSource::isEof() const
{
    return m_file && feof(m_file);
}
