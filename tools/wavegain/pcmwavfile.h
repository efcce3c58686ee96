#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// A 16-bit PCM WAV file opened for reading in blocks. Only the "fmt " and "data" chunks count;
// a data size beyond the end of the file (an unpatched or damaged header) is cut to the whole
// frames actually present, so every frame reported can be read.
class PcmWavFile
{
public:
    PcmWavFile() = default;
    ~PcmWavFile();
    PcmWavFile(const PcmWavFile &) = delete;
    PcmWavFile &operator=(const PcmWavFile &) = delete;

    // False with a reason in error when the file is missing, not a RIFF WAVE file, or not
    // integer PCM of 16 bits.
    bool open(const std::string &path, std::string &error);

    int channels() const { return m_channels; }
    long sampleRate() const { return m_sampleRate; }
    uint64_t frames() const { return m_frames; }

    // Back to the first frame.
    bool rewind();
    // Reads up to count frames of interleaved samples into samples; returns the frames read.
    size_t read(std::vector<int16_t> &samples, size_t count);

private:
    FILE *m_file = nullptr;
    int m_channels = 0;
    long m_sampleRate = 0;
    uint64_t m_dataOffset = 0;
    uint64_t m_frames = 0;
    uint64_t m_framesLeft = 0;
    std::vector<unsigned char> m_bytes;
};

// Writes the canonical 44-byte header of a 16-bit PCM WAV file; false when the frames would not fit
// its 32-bit sizes or the write fails.
bool writeWavHeader(FILE *out, int channels, long sampleRate, uint64_t frames);
