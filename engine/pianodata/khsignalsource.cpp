/*
 * Wraps the converter as a pull source: open() has it read the whole MIDI file and closes it, and
 * each read() has readSignal() fill the caller's buffer with mono samples, so frames and samples
 * count alike. Once failed is set, every read gives -1.
 */
#include "engine/pianodata/khsignalsource.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/audio/audioblock.h"
#include "engine/pianodata/khconverter.h"

CKHSignalSource::CKHSignalSource(const std::string &midiPath)
    : m_converter(std::make_unique<CKHConverter>())
    , m_path(midiPath)
{
}

CKHSignalSource::~CKHSignalSource() = default;

bool CKHSignalSource::takes(const std::string &path)
{
    FILE *file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    char head[4] = {};
    // A file shorter than four bytes, or one not starting with MThd, is refused.
    const bool smf = std::fread(head, 1, sizeof head, file) == sizeof head && std::memcmp(head, "MThd", 4) == 0;
    std::fclose(file);
    return smf;
}

void CKHSignalSource::setWavDataLimit(uint64_t bytes)
{
    m_converter->setWavDataLimit(bytes);
}

bool CKHSignalSource::open()
{
    if (m_open)
        return !m_failed;
    m_open = true;
    m_failed = !m_converter->openInput(m_path) || m_converter->startSignal() != 0;
    // The whole file is read: nothing more comes from it.
    m_converter->closeInput();
    if (m_failed)
        return false;
    m_channels = 1;
    m_bitsPerSample = 16;
    m_sampleRate = 44100;
    // A song too long for the WAV still opens with its format set, but every read then fails at
    // once.
    m_failed = m_converter->signalTooLong();
    return true;
}

int64_t CKHSignalSource::read(void **buffer, int64_t frames)
{
    if (!m_open || m_failed)
        return -1;
    size_t bytes = 0;
    if (!audioBlockBytes(frames, int64_t(sizeof(int16_t)), &bytes))
        return -1;
    if (!*buffer) {
        *buffer = malloc(bytes > 0 ? bytes : 1);
        if (!*buffer)
            return -1;
    }
    const int64_t delivered = m_converter->readSignal(static_cast<int16_t *>(*buffer), frames);
    if (delivered < 0) {
        m_failed = true;
        free(*buffer);
        *buffer = nullptr;
        return -1;
    }
    // The buffer is resized to the samples delivered: at the end of the signal, to 0 bytes.
    if (delivered != frames || delivered == 0)
        resizeAudioBlock(buffer, size_t(delivered) * sizeof(int16_t));
    return delivered;
}
