/*
 * Adds WAV parsing on top of the raw file reader. open() opens the file, and parseHeader() walks
 * the chunks, takes the "fmt " fields as the stream format and leaves the stream at the first
 * sample of "data". read() then caps each request by the bytes left in that chunk before passing
 * it to the file reader. close() resets every header field, so a later open parses the header
 * again.
 */
#include "engine/audio/audiowavfilesource.h"

#include <sys/stat.h>

#include <cstdlib>

#include "engine/audio/audioblock.h"
#include "engine/audio/wavheader.h"

CAudioWavFileSource::CAudioWavFileSource(const wchar_t *path)
    : CAudioFileSource(path),
      m_headerParsed(false),
      m_blockAlign(-1),
      m_byteRate(-1),
      m_formatTag(-1),
      m_dataChunkPosition(0),
      m_formatChunkPosition(0),
      m_dataBytesLeft(0)
{
}

int64_t CAudioWavFileSource::read(void **buffer, int64_t frames)
{
    if (!m_headerParsed)
        return -1;
    const uint64_t frameBytes = uint64_t(bytesPerSample()) * uint64_t(m_channels > 0 ? m_channels : 0);
    if (frameBytes == 0 || frames < 0)
        return CAudioFileSource::read(buffer, frames);
    // Only whole frames count: with 4-byte frames and 10 bytes left, 2 frames remain and the last
    // 2 bytes are never read.
    const uint64_t framesLeft = m_dataBytesLeft / frameBytes;
    const int64_t asked = uint64_t(frames) > framesLeft ? int64_t(framesLeft) : frames;
    // Once the chunk is used up the stream reports its end, whatever the file holds after it.
    if (asked == 0) {
        free(*buffer);
        *buffer = nullptr;
        return 0;
    }
    const int64_t delivered = CAudioFileSource::read(buffer, asked);
    if (delivered <= 0)
        return delivered;
    m_dataBytesLeft -= uint64_t(delivered) * frameBytes;
    // A block the caller handed in still has room for all the frames asked for.
    if (asked < frames && delivered == asked)
        resizeAudioBlock(buffer, size_t(uint64_t(delivered) * frameBytes));
    return delivered;
}

bool CAudioWavFileSource::open()
{
    if (m_headerParsed && m_file)
        return true;
    if (!CAudioFileSource::open())
        return false;
    return parseHeader();
}

void CAudioWavFileSource::close()
{
    CAudioFileSource::close();
    m_headerParsed = false;
    m_blockAlign = m_byteRate = m_formatTag = -1;
    m_dataChunkPosition = m_formatChunkPosition = 0;
    m_dataBytesLeft = 0;
}

bool CAudioWavFileSource::parseHeader()
{
    if (!m_file)
        return false;
    if (m_headerParsed)
        return true;

    const WavChunks chunks = readWavChunks(m_file);
    if (chunks.formatFound) {
        m_formatChunkPosition = uint32_t(chunks.formatPosition);
        takeFormat(chunks.format);
    }
    if (chunks.dataFound) {
        // The length is the chunk's size over the block align: 176400 bytes at 4 bytes a frame
        // give 44100 frames.
        m_dataChunkPosition = uint32_t(chunks.dataPosition);
        // Samples met before their format cannot be counted.
        if (chunks.formatBeforeData() && m_blockAlign > 0)
            m_length = int64_t(chunks.dataSize / uint32_t(m_blockAlign));
    }

    // Both chunks are required. The format may already have been taken above, but reads keep
    // failing with -1 while m_headerParsed is false.
    if (!chunks.formatFound || !chunks.dataFound) {
        m_headerParsed = false;
        return false;
    }
    // The stored data position is that of the chunk's 8-byte header, so skipping 8 more bytes
    // lands on the first sample.
    if (!seekToDataChunk() || fseeko(m_file, 8, SEEK_CUR) != 0)
        return false;
    // A size field can claim gigabytes that the file does not hold; reads are sized by what is
    // there, so such a claim never turns into an allocation of its own size.
    struct stat status;
    const off_t start = ftello(m_file);
    if (start < 0 || fstat(fileno(m_file), &status) != 0)
        return false;
    // present is what follows the first sample: a size field claiming 1000000 bytes with only 400
    // present leaves 400 to read.
    const uint64_t present = status.st_size > start ? uint64_t(status.st_size - start) : 0;
    m_dataBytesLeft = chunks.dataSize < present ? chunks.dataSize : present;
    m_headerParsed = true;
    return true;
}

bool CAudioWavFileSource::readChunkHeader(char identifier[4], uint32_t *size)
{
    return readWavChunkHeader(m_file, identifier, size);
}

bool CAudioWavFileSource::readFormatBlock()
{
    WavFormatBlock format;
    const bool complete = readWavFormatBlock(m_file, &format);
    takeFormat(format);
    return complete;
}

void CAudioWavFileSource::takeFormat(const WavFormatBlock &format)
{
    m_formatTag = format.formatTag;
    m_channels = format.channels;
    // Stored as signed 32-bit, as every format field of a source.
    m_sampleRate = int32_t(format.sampleRate);
    m_byteRate = int32_t(format.byteRate);
    m_blockAlign = format.blockAlign;
    m_bitsPerSample = format.bitsPerSample;
}

bool CAudioWavFileSource::seekToDataChunk()
{
    return m_file && fseeko(m_file, off_t(m_dataChunkPosition), SEEK_SET) == 0;
}

bool CAudioWavFileSource::seekToFormatChunk()
{
    return m_file && fseeko(m_file, off_t(m_formatChunkPosition), SEEK_SET) == 0;
}
