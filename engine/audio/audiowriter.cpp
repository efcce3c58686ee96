/*
 * Streams an open source into a file. createFile checks the name and the source and opens the
 * file, writeBlocks pulls and writes one block at a time, and finish flushes and closes the file
 * whatever happened before. The base write passes no limit, so its output is raw samples of any
 * size.
 */
#include "engine/audio/audiowriter.h"

#include <cstdlib>

#include "engine/audio/audiosource.h"
#include "engine/audio/wideduplicate.h"
#include "engine/audio/widefile.h"

// About 2.27 seconds at 44100 Hz: large enough for few calls, small enough that a conversion holds
// only a few blocks whatever the song's length.
static const int defaultBlockFrames = 100000;

CAudioWriter::CAudioWriter(const wchar_t *fileName)
    : m_fileName(nullptr), m_blockSize(defaultBlockFrames), m_source(nullptr)
{
    // m_fileName is still null here, so the free inside setFileName has nothing to release.
    setFileName(fileName);
}

CAudioWriter::~CAudioWriter()
{
    free(m_fileName);
}

int CAudioWriter::write()
{
    FILE *file = nullptr;
    const int created = createFile(&file);
    if (created != AudioWriteDone)
        return created;
    uint64_t written = 0;
    return finish(file, writeBlocks(file, &written, 0));
}

void CAudioWriter::setSource(CAudioSource *source)
{
    m_source = source;
}

void CAudioWriter::setBlockSize(int frames)
{
    m_blockSize = frames;
}

void CAudioWriter::setFileName(const wchar_t *fileName)
{
    free(m_fileName);
    m_fileName = wideDuplicate(fileName);
}

int CAudioWriter::createFile(FILE **file) const
{
    if (!m_fileName)
        return AudioWriteNoFileName;
    if (!m_source)
        return AudioWriteNoSource;
    *file = wideFopen(m_fileName, L"wb");
    return *file ? AudioWriteDone : AudioWriteCannotCreate;
}

int CAudioWriter::writeBlocks(FILE *file, uint64_t *written, uint64_t limit) const
{
    const size_t sampleBytes = size_t(m_source->bytesPerSample());
    const size_t channels = size_t(m_source->channels() > 0 ? m_source->channels() : 0);
    for (;;) {
        void *block = nullptr;
        const int64_t frames = m_source->read(&block, m_blockSize);
        // A count of -1 ends the loop just as 0 does, so a source that cannot read still ends with
        // AudioWriteDone.
        if (frames <= 0) {
            free(block);
            return AudioWriteDone;
        }
        const uint64_t samples = uint64_t(frames) * channels;
        const uint64_t bytes = samples * sampleBytes;
        // *written never passes limit, so the subtraction cannot wrap. With 100 bytes of room
        // left, a 200-byte block stops the write before any of it is written.
        if (limit > 0 && bytes > limit - *written) {
            free(block);
            return AudioWriteTooLarge;
        }
        const bool complete = fwrite(block, sampleBytes, size_t(samples), file) == size_t(samples);
        free(block);
        if (!complete)
            return AudioWriteFailed;
        *written += bytes;
    }
}

int CAudioWriter::finish(FILE *file, int result)
{
    // Both always run: the stream is released even after a failure.
    const bool flushed = fflush(file) == 0;
    const bool closed = fclose(file) == 0;
    // An earlier failure outranks a failed flush or close.
    if (result != AudioWriteDone)
        return result;
    return flushed && closed ? AudioWriteDone : AudioWriteFailed;
}
