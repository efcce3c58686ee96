#include "engine/audio/audiowavwriter.h"

#include <cstring>

#include "engine/audio/audiosource.h"

static const uint32_t placeholder = 0xDEADBEEF;
static const long headerBytes = 44;
static const long dataChunkPosition = 36;
// The RIFF size (file length - 8 = 36 + sample bytes) must fit in 32 bits.
static const uint64_t maxSampleBytes = uint64_t(UINT32_MAX) - (headerBytes - 8);

static void putLittle(unsigned char *at, uint32_t value, int size)
{
    for (int i = 0; i < size; ++i)
        at[i] = static_cast<unsigned char>(value >> (8 * i));
}

static bool writeLittle32(FILE *file, uint32_t value)
{
    unsigned char bytes[4];
    putLittle(bytes, value, 4);
    return fwrite(bytes, 1, 4, file) == 4;
}

CAudioWavWriter::CAudioWavWriter(const wchar_t *fileName)
    : CAudioWriter(fileName)
{
}

int CAudioWavWriter::write()
{
    FILE *file = nullptr;
    const int created = createFile(&file);
    if (created != AudioWriteDone)
        return created;

    const uint32_t channels = uint32_t(m_source->channels());
    const uint32_t sampleRate = uint32_t(m_source->sampleRate());
    const uint32_t sampleBytes = uint32_t(m_source->bytesPerSample());
    unsigned char header[headerBytes];
    memcpy(header, "RIFF", 4);
    putLittle(header + 4, placeholder, 4);
    memcpy(header + 8, "WAVEfmt ", 8);
    putLittle(header + 16, 16, 4);
    putLittle(header + 20, 1, 2);
    putLittle(header + 22, channels, 2);
    putLittle(header + 24, sampleRate, 4);
    putLittle(header + 28, sampleRate * sampleBytes * channels, 4);
    putLittle(header + 32, sampleBytes * channels, 2);
    putLittle(header + 34, uint32_t(m_source->bitsPerSample()), 2);
    memcpy(header + dataChunkPosition, "data", 4);
    putLittle(header + 40, placeholder, 4);
    if (fwrite(header, 1, sizeof header, file) != sizeof header)
        return finish(file, AudioWriteFailed);

    uint64_t written = 0;
    const int result = writeBlocks(file, &written, maxSampleBytes);
    if (result != AudioWriteDone)
        return finish(file, result);

    if (fseeko(file, dataChunkPosition + 4, SEEK_SET) != 0 || !writeLittle32(file, uint32_t(written))
        || fseeko(file, 0, SEEK_END) != 0)
        return finish(file, AudioWriteFailed);
    const off_t fileLength = ftello(file);
    if (fileLength < 8 || fseeko(file, 4, SEEK_SET) != 0 || !writeLittle32(file, uint32_t(fileLength - 8)))
        return finish(file, AudioWriteFailed);
    return finish(file, AudioWriteDone);
}
