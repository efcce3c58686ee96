/*
 * Builds and reads the little-endian structures of a PCM WAV file. On the writing side, a format
 * block becomes a fixed header with a 16-byte "fmt " chunk, and the size fields can be patched in
 * once the data length is known. On the reading side, readWavChunks checks the RIFF/WAVE form and
 * walks the chunk headers. It records where "fmt " and "data" start and their sizes, and reads the
 * format fields as it passes.
 */
#include "engine/audio/wavheader.h"

#include <cstring>

namespace {

void putLittle(unsigned char *at, uint32_t value, int size)
{
    // Least significant byte first: 0x0102 with size 2 is stored as 02 01.
    for (int i = 0; i < size; ++i)
        at[i] = static_cast<unsigned char>(value >> (8 * i));
}

uint16_t little16(const unsigned char *bytes)
{
    return uint16_t(bytes[0] | (bytes[1] << 8));
}

uint32_t little32(const unsigned char *bytes)
{
    return uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) | (uint32_t(bytes[3]) << 24);
}

} // namespace

WavFormatBlock pcmFormatBlock(int channels, int sampleRate, int bytesPerSample, int bitsPerSample)
{
    WavFormatBlock format;
    format.formatTag = 1;
    format.channels = uint16_t(channels);
    format.sampleRate = uint32_t(sampleRate);
    // Example: 44100 Hz, 2-byte samples and 2 channels give a byte rate of 176400 and a block
    // align of 4.
    format.byteRate = uint32_t(sampleRate) * uint32_t(bytesPerSample) * uint32_t(channels);
    format.blockAlign = uint16_t(bytesPerSample * channels);
    format.bitsPerSample = uint16_t(bitsPerSample);
    return format;
}

void wavHeader(unsigned char header[WavHeaderBytes], const WavFormatBlock &format, uint32_t riffSize, uint32_t dataSize)
{
    memcpy(header, "RIFF", 4);
    putLittle(header + WavRiffSizeOffset, riffSize, 4);
    memcpy(header + 8, "WAVEfmt ", 8);
    // The "fmt " chunk always declares 16 bytes, the plain PCM block written right after it.
    putLittle(header + 16, 16, 4);
    putLittle(header + 20, format.formatTag, 2);
    putLittle(header + 22, format.channels, 2);
    putLittle(header + 24, format.sampleRate, 4);
    putLittle(header + 28, format.byteRate, 4);
    putLittle(header + 32, format.blockAlign, 2);
    putLittle(header + 34, format.bitsPerSample, 2);
    memcpy(header + 36, "data", 4);
    putLittle(header + WavDataSizeOffset, dataSize, 4);
}

bool wavHeaderFor(unsigned char header[WavHeaderBytes], const WavFormatBlock &format, uint64_t dataBytes)
{
    // Sizes that do not fit keep the placeholders and return false, but the header is still
    // written whole.
    if (!wavDataFits(dataBytes)) {
        wavHeader(header, format, WavSizePlaceholder, WavSizePlaceholder);
        return false;
    }
    // The RIFF size counts everything after its own 8-byte header: with the 44-byte header, 1000
    // data bytes give 1036.
    wavHeader(header, format, uint32_t(dataBytes + WavHeaderBytes - 8), uint32_t(dataBytes));
    return true;
}

bool wavSizeFields(uint64_t dataBytes, unsigned char riffSize[4], unsigned char dataSize[4])
{
    if (!wavDataFits(dataBytes))
        return false;
    putLittle(riffSize, uint32_t(dataBytes + WavHeaderBytes - 8), 4);
    putLittle(dataSize, uint32_t(dataBytes), 4);
    return true;
}

bool patchWavSizes(FILE *file, uint64_t dataBytes)
{
    unsigned char riffSize[4];
    unsigned char dataSize[4];
    // Each field is written at its own offset, and the evaluation stops at the first step that
    // fails.
    return wavSizeFields(dataBytes, riffSize, dataSize) && fseeko(file, WavRiffSizeOffset, SEEK_SET) == 0
        && fwrite(riffSize, 1, 4, file) == 4 && fseeko(file, WavDataSizeOffset, SEEK_SET) == 0
        && fwrite(dataSize, 1, 4, file) == 4;
}

bool readWavChunkHeader(FILE *file, char identifier[4], uint32_t *size)
{
    unsigned char bytes[8];
    if (!file || fread(bytes, 1, 8, file) != 8) {
        memset(identifier, 0, 4);
        *size = 0;
        return false;
    }
    memcpy(identifier, bytes, 4);
    *size = little32(bytes + 4);
    return true;
}

bool readWavFormatBlock(FILE *file, WavFormatBlock *format)
{
    unsigned char bytes[16];
    const bool complete = file && fread(bytes, 1, 16, file) == 16;
    if (!complete)
        memset(bytes, 0, sizeof bytes);
    format->formatTag = little16(bytes);
    format->channels = little16(bytes + 2);
    format->sampleRate = little32(bytes + 4);
    format->byteRate = little32(bytes + 8);
    format->blockAlign = little16(bytes + 12);
    format->bitsPerSample = little16(bytes + 14);
    return complete;
}

WavChunks readWavChunks(FILE *file)
{
    WavChunks chunks;
    char identifier[4];
    uint32_t size = 0;
    char form[4];
    if (!file || fseeko(file, 0, SEEK_SET) != 0 || !readWavChunkHeader(file, identifier, &size)
        || memcmp(identifier, "RIFF", 4) != 0 || fread(form, 1, 4, file) != 4 || memcmp(form, "WAVE", 4) != 0)
        return chunks;
    chunks.riffWave = true;

    // The walk ends as soon as both chunks are known, so chunks after them are never read.
    while (!feof(file) && !ferror(file) && !(chunks.formatFound && chunks.dataFound)) {
        const off_t position = ftello(file);
        // A stream past its end reads nothing; stopping here also keeps the seeks below from
        // clearing the end-of-file indicator forever.
        if (position < 0 || !readWavChunkHeader(file, identifier, &size))
            break;
        if (memcmp(identifier, "fmt ", 4) == 0) {
            chunks.formatFound = true;
            chunks.formatPosition = uint64_t(position);
            chunks.formatSize = size;
            // Reading the format block moves the stream, which is why the next chunk is reached by
            // an absolute seek from position.
            chunks.formatComplete = readWavFormatBlock(file, &chunks.format);
        } else if (memcmp(identifier, "data", 4) == 0) {
            chunks.dataFound = true;
            chunks.dataPosition = uint64_t(position);
            chunks.dataSize = size;
        }
        // Chunks are padded to an even length: a chunk at 12 of size 16 is followed by one at 36,
        // and one of size 3 by one at 12 + 8 + 3 + 1 = 24.
        const int64_t next = int64_t(position) + 8 + int64_t(size) + int64_t(size & 1);
        // No RIFF chunk starts past 4 GiB.
        if (next > int64_t(UINT32_MAX) || fseeko(file, off_t(next), SEEK_SET) != 0)
            break;
    }
    return chunks;
}
