#include "tools/wavegain/pcmwavfile.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/audio/wavheader.h"
#include "engine/package/regularfile.h"

// The samples are little-endian whatever the machine.
static int16_t sampleAt(const unsigned char *p)
{
    return int16_t(uint16_t(p[0] | p[1] << 8));
}

PcmWavFile::~PcmWavFile()
{
    if (m_file)
        fclose(m_file);
}

bool PcmWavFile::open(const std::string &path, std::string &error)
{
    // The file may be the person's own recording, picked by name: a pipe or a device under that
    // name would hold the tool, and the conversion that waits for it, until it is killed.
    const int descriptor = openRegularFile(path, LinkAtPath::Followed);
    if (descriptor < 0) {
        error = errno == EINVAL ? "not a regular file" : strerror(errno);
        return false;
    }
    m_file = fdopen(descriptor, "rb");
    if (!m_file) {
        error = strerror(errno);
        close(descriptor);
        return false;
    }
    const WavChunks chunks = readWavChunks(m_file);
    if (!chunks.riffWave) {
        error = "not a RIFF WAVE file";
        return false;
    }
    if (chunks.formatFound && (chunks.formatSize < 16 || !chunks.formatComplete)) {
        error = "short format chunk";
        return false;
    }
    if (!chunks.formatFound || !chunks.dataFound) {
        error = "no format or no data chunk";
        return false;
    }
    const WavFormatBlock &format = chunks.format;
    m_channels = format.channels;
    m_sampleRate = long(format.sampleRate);
    m_dataOffset = chunks.dataPosition + 8;
    uint64_t dataSize = chunks.dataSize;
    // 0xFFFE is the extensible form, which carries plain PCM in the files we are given.
    if ((format.formatTag != 1 && format.formatTag != 0xFFFE) || format.bitsPerSample != 16 || m_channels < 1
        || m_sampleRate < 1) {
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
        samples[i] = sampleAt(&m_bytes[2 * i]);
    m_framesLeft -= got;
    return got;
}

bool writeWavHeader(FILE *out, int channels, long sampleRate, uint64_t frames)
{
    unsigned char header[WavHeaderBytes];
    return wavHeaderFor(header, pcmFormatBlock(channels, int(sampleRate), 2, 16), frames * 2 * uint64_t(channels))
        && fwrite(header, 1, sizeof header, out) == sizeof header;
}
