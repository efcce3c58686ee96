#include "engine/audio/audiowavfilesource.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "engine/audio/audioblock.h"

static uint16_t little16(const unsigned char *bytes)
{
    return uint16_t(bytes[0] | (bytes[1] << 8));
}

static uint32_t little32(const unsigned char *bytes)
{
    return uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) | (uint32_t(bytes[3]) << 24);
}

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
    const uint64_t framesLeft = m_dataBytesLeft / frameBytes;
    const int64_t asked = uint64_t(frames) > framesLeft ? int64_t(framesLeft) : frames;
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

    char identifier[4];
    uint32_t size = 0;
    char form[4];
    if (fseeko(m_file, 0, SEEK_SET) != 0 || !readChunkHeader(identifier, &size) || memcmp(identifier, "RIFF", 4) != 0
        || fread(form, 1, 4, m_file) != 4 || memcmp(form, "WAVE", 4) != 0)
        return false;

    bool formatFound = false;
    bool dataFound = false;
    uint32_t dataBytes = 0;
    while (!feof(m_file) && !ferror(m_file) && !(formatFound && dataFound)) {
        const off_t position = ftello(m_file);
        // A stream past its end reads nothing; stopping here also keeps the seeks below from
        // clearing the end-of-file indicator forever.
        if (position < 0 || !readChunkHeader(identifier, &size))
            break;
        if (memcmp(identifier, "fmt ", 4) == 0) {
            m_formatChunkPosition = uint32_t(position);
            readFormatBlock();
            formatFound = true;
        } else if (memcmp(identifier, "data", 4) == 0) {
            m_dataChunkPosition = uint32_t(position);
            dataBytes = size;
            if (m_blockAlign > 0)
                m_length = int64_t(size / uint32_t(m_blockAlign));
            dataFound = true;
        }
        // Odd-sized chunks are followed by one pad byte.
        const int64_t next = int64_t(position) + 8 + int64_t(size) + int64_t(size & 1);
        // No RIFF chunk starts past 4 GiB; the positions are kept in 32 bits.
        if (next > int64_t(UINT32_MAX) || fseeko(m_file, off_t(next), SEEK_SET) != 0)
            break;
    }

    if (!formatFound || !dataFound) {
        m_headerParsed = false;
        return false;
    }
    if (!seekToDataChunk() || fseeko(m_file, 8, SEEK_CUR) != 0)
        return false;
    // A size field can claim gigabytes that the file does not hold; reads are sized by what is
    // there, so such a claim never turns into an allocation of its own size.
    struct stat status;
    const off_t start = ftello(m_file);
    if (start < 0 || fstat(fileno(m_file), &status) != 0)
        return false;
    const uint64_t present = status.st_size > start ? uint64_t(status.st_size - start) : 0;
    m_dataBytesLeft = dataBytes < present ? dataBytes : present;
    m_headerParsed = true;
    return true;
}

bool CAudioWavFileSource::readChunkHeader(char identifier[4], uint32_t *size)
{
    unsigned char bytes[8];
    if (!m_file || fread(bytes, 1, 8, m_file) != 8) {
        memset(identifier, 0, 4);
        *size = 0;
        return false;
    }
    memcpy(identifier, bytes, 4);
    *size = little32(bytes + 4);
    return true;
}

bool CAudioWavFileSource::readFormatBlock()
{
    unsigned char bytes[16];
    bool complete = m_file && fread(bytes, 1, 16, m_file) == 16;
    if (!complete)
        memset(bytes, 0, sizeof bytes);
    m_formatTag = little16(bytes);
    m_channels = little16(bytes + 2);
    // Stored as signed 32-bit, as every format field of a source.
    m_sampleRate = int32_t(little32(bytes + 4));
    m_byteRate = int32_t(little32(bytes + 8));
    m_blockAlign = little16(bytes + 12);
    m_bitsPerSample = little16(bytes + 14);
    return complete;
}

bool CAudioWavFileSource::seekToDataChunk()
{
    return m_file && fseeko(m_file, off_t(m_dataChunkPosition), SEEK_SET) == 0;
}

bool CAudioWavFileSource::seekToFormatChunk()
{
    return m_file && fseeko(m_file, off_t(m_formatChunkPosition), SEEK_SET) == 0;
}
