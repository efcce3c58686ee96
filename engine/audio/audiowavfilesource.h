#pragma once

#include <cstdint>

#include "engine/audio/audiofilesource.h"

struct WavFormatBlock;

// Reads a PCM WAV file: the RIFF/WAVE header, then chunks in any order, of which "fmt " gives the
// format and "data" the samples. Other chunks are skipped. Reads stop at the end of the "data"
// chunk, so a LIST or id3 chunk after it is never played as samples.
class CAudioWavFileSource : public CAudioFileSource
{
public:
    explicit CAudioWavFileSource(const wchar_t *path);

    int64_t read(void **buffer, int64_t frames) override;
    // Opens the file and parses its header, leaving the stream at the first sample. Opening again
    // while open keeps the format read the first time.
    bool open() override;
    // Closes the stream and forgets the header.
    void close() override;

    bool parseHeader();
    // Reads the 8-byte chunk header at the current position; false (and all zero) when it cannot be
    // read whole.
    bool readChunkHeader(char identifier[4], uint32_t *size);
    // Reads the first 16 bytes of a "fmt " chunk into the format fields; all zero when they cannot
    // be read whole.
    bool readFormatBlock();
    bool seekToDataChunk();
    bool seekToFormatChunk();

private:
    void takeFormat(const WavFormatBlock &format);

    bool m_headerParsed;
    int32_t m_blockAlign;
    int32_t m_byteRate;
    int32_t m_formatTag;
    uint32_t m_dataChunkPosition;
    uint32_t m_formatChunkPosition;
    // Sample bytes of the "data" chunk not read yet, no more than the file holds.
    uint64_t m_dataBytesLeft;
};
