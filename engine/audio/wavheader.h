#pragma once

#include <cstdint>
#include <cstdio>

// The one home of the WAV format: the canonical 44-byte header every writer of ours produces, its
// two 32-bit size fields, and the walk over the chunks of any RIFF WAVE file that finds "fmt " and
// "data". Plain C++ without Qt, so the replay-gain tool reads and writes WAV files as the engine
// does.

constexpr int WavHeaderBytes = 44;
constexpr long WavRiffSizeOffset = 4;
constexpr long WavDataSizeOffset = 40;
// What the size fields hold until the samples are all written.
constexpr uint32_t WavSizePlaceholder = 0xDEADBEEF;
// The RIFF size counts the 36 header bytes after it as well as the samples, in 32 bits: a file of
// 4 GiB or more cannot say how long it is.
constexpr uint64_t WavMaxDataBytes = uint64_t(UINT32_MAX) - (WavHeaderBytes - 8);

// The 16 bytes at the start of a "fmt " chunk.
struct WavFormatBlock
{
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint32_t byteRate = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
};

// Integer PCM (format tag 1) whose samples take bytesPerSample bytes each and carry bitsPerSample.
WavFormatBlock pcmFormatBlock(int channels, int sampleRate, int bytesPerSample, int bitsPerSample);

inline bool wavDataFits(uint64_t dataBytes)
{
    return dataBytes <= WavMaxDataBytes;
}

// The canonical header: "RIFF", its size, "WAVE", a 16-byte "fmt " chunk and the "data" chunk's
// header. The sizes are written as given; WavSizePlaceholder marks a file not finished yet.
void wavHeader(unsigned char header[WavHeaderBytes], const WavFormatBlock &format, uint32_t riffSize, uint32_t dataSize);
// The header of a finished file holding dataBytes of samples; false (and placeholders in both size
// fields) when they do not fit.
bool wavHeaderFor(unsigned char header[WavHeaderBytes], const WavFormatBlock &format, uint64_t dataBytes);

// The little-endian bytes of the RIFF size and the data size of a canonical file holding dataBytes
// of samples, for patching at WavRiffSizeOffset and WavDataSizeOffset; false when they do not fit.
bool wavSizeFields(uint64_t dataBytes, unsigned char riffSize[4], unsigned char dataSize[4]);
// Patches both size fields of a canonical file open for writing; false when the samples do not fit
// or a seek or write fails. The stream is left after the data size field.
bool patchWavSizes(FILE *file, uint64_t dataBytes);

// Reads an 8-byte chunk header at the stream's position; false (identifier and size all zero) when
// it cannot be read whole.
bool readWavChunkHeader(FILE *file, char identifier[4], uint32_t *size);
// Reads the 16 bytes of a "fmt " chunk at the stream's position; false (format all zero) when they
// cannot be read whole.
bool readWavFormatBlock(FILE *file, WavFormatBlock *format);

// What the chunk walk found. Positions are those of the chunk headers.
struct WavChunks
{
    bool riffWave = false;      // the file begins with "RIFF", a size and "WAVE"
    bool formatFound = false;
    bool formatComplete = false; // its first 16 bytes could be read
    uint32_t formatSize = 0;
    uint64_t formatPosition = 0;
    WavFormatBlock format;
    bool dataFound = false;
    uint32_t dataSize = 0;
    uint64_t dataPosition = 0;

    // The format stood before the samples, so the block align was known when they began.
    bool formatBeforeData() const { return formatFound && dataFound && formatPosition < dataPosition; }
};

// Walks the chunks from the start of the file, in any order, each followed by a pad byte when its
// size is odd, until both "fmt " and "data" are found, the file ends or fails, or the next chunk
// would start past 4 GiB. A later chunk of either kind met before both are found replaces the
// earlier one. The stream's position is left anywhere.
WavChunks readWavChunks(FILE *file);
