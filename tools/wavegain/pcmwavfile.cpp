#include "tools/wavegain/pcmwavfile.h"

#include <cerrno>
#include <cstring>

static uint32_t little32(const unsigned char *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

static uint16_t little16(const unsigned char *p)
{
    return uint16_t(p[0] | p[1] << 8);
}

PcmWavFile::~PcmWavFile()
{
    if (m_file)
        fclose(m_file);
}

bool PcmWavFile::open(const std::string &path, std::string &error)
{
    m_file = fopen(path.c_str(), "rb");
    if (!m_file) {
        error = strerror(errno);
        return false;
    }
    unsigned char riff[12];
    if (fread(riff, 1, 12, m_file) != 12 || memcmp(riff, "RIFF", 4) != 0 || memcmp(riff + 8, "WAVE", 4) != 0) {
        error = "not a RIFF WAVE file";
        return false;
    }
    bool haveFormat = false;
    bool haveData = false;
    uint64_t dataSize = 0;
    int formatTag = 0;
    int bits = 0;
    unsigned char header[8];
    while (!(haveFormat && haveData) && fread(header, 1, 8, m_file) == 8) {
        const uint32_t size = little32(header + 4);
        const long chunkStart = ftell(m_file);
        if (memcmp(header, "fmt ", 4) == 0) {
            unsigned char format[16];
            if (size < 16 || fread(format, 1, 16, m_file) != 16) {
                error = "short format chunk";
                return false;
            }
            formatTag = little16(format);
            m_channels = little16(format + 2);
            m_sampleRate = long(little32(format + 4));
            bits = little16(format + 14);
            haveFormat = true;
        } else if (memcmp(header, "data", 4) == 0) {
            m_dataOffset = uint64_t(chunkStart);
            dataSize = size;
            haveData = true;
            if (haveFormat)
                break;
        }
        if (fseek(m_file, chunkStart + long(size) + long(size & 1), SEEK_SET) != 0)
            break;
    }
    if (!haveFormat || !haveData) {
        error = "no format or no data chunk";
        return false;
    }
    // 0xFFFE is the extensible form, which carries plain PCM in the files we are given.
    if ((formatTag != 1 && formatTag != 0xFFFE) || bits != 16 || m_channels < 1 || m_sampleRate < 1) {
        error = "not 16-bit PCM";
        return false;
    }
    fseek(m_file, 0, SEEK_END);
    const long fileSize = ftell(m_file);
    const uint64_t present = fileSize > long(m_dataOffset) ? uint64_t(fileSize) - m_dataOffset : 0;
    if (dataSize > present)
        dataSize = present;
    m_frames = dataSize / (2 * uint64_t(m_channels));
    return rewind();
}

bool PcmWavFile::rewind()
{
    m_framesLeft = m_frames;
    return m_file && fseek(m_file, long(m_dataOffset), SEEK_SET) == 0;
}

size_t PcmWavFile::read(std::vector<int16_t> &samples, size_t count)
{
    if (count > m_framesLeft)
        count = size_t(m_framesLeft);
    const size_t sampleCount = count * size_t(m_channels);
    m_bytes.resize(sampleCount * 2);
    const size_t got = fread(m_bytes.data(), 2 * size_t(m_channels), count, m_file);
    samples.resize(got * size_t(m_channels));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(little16(&m_bytes[2 * i]));
    m_framesLeft -= got;
    return got;
}

static void putLittle(unsigned char *p, uint32_t value, int size)
{
    for (int i = 0; i < size; ++i)
        p[i] = (unsigned char)(value >> (8 * i));
}

bool writeWavHeader(FILE *out, int channels, long sampleRate, uint64_t frames)
{
    const uint32_t dataSize = uint32_t(frames * 2 * uint64_t(channels));
    unsigned char h[44];
    memcpy(h, "RIFF", 4);
    putLittle(h + 4, 36 + dataSize, 4);
    memcpy(h + 8, "WAVEfmt ", 8);
    putLittle(h + 16, 16, 4);
    putLittle(h + 20, 1, 2);
    putLittle(h + 22, uint32_t(channels), 2);
    putLittle(h + 24, uint32_t(sampleRate), 4);
    putLittle(h + 28, uint32_t(sampleRate) * 2 * uint32_t(channels), 4);
    putLittle(h + 32, 2 * uint32_t(channels), 2);
    putLittle(h + 34, 16, 2);
    memcpy(h + 36, "data", 4);
    putLittle(h + 40, dataSize, 4);
    return fwrite(h, 1, 44, out) == 44;
}
