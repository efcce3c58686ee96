#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/audio/audiosource.h"

class CKHConverter;

// The KH piano-data signal of a Standard MIDI file as a stage of the audio pipeline: one 16-bit
// channel at 44100 Hz holding the samples of the right channel of the WAV that the KH converter
// writes for the file, rendered as they are pulled, so that a mix takes the signal without the
// converter's WAV being written and read back.
class CKHSignalSource : public CAudioSource
{
public:
    // The path is 8-bit, as the converter takes it.
    explicit CKHSignalSource(const std::string &midiPath);
    ~CKHSignalSource() override;

    CKHSignalSource(const CKHSignalSource &) = delete;
    CKHSignalSource &operator=(const CKHSignalSource &) = delete;

    // Reads the whole file; false, and failed() true, where the converter cannot read it. A signal
    // too long for the converter's WAV is known then too: the source opens, but failed() is true
    // before a sample is pulled. Opening again while open changes nothing.
    bool open() override;
    int64_t read(void **buffer, int64_t frames) override;

    // Whether the file could not be read, or the signal grew past what the converter's WAV can hold:
    // a mix that took this source is then no conversion.
    bool failed() const { return m_failed; }

    // Whether the file is one this source renders: one that begins as a Standard MIDI file does.
    static bool takes(const std::string &path);

    // As CKHConverter::setWavDataLimit; tests lower it.
    void setWavDataLimit(uint64_t bytes);

private:
    std::unique_ptr<CKHConverter> m_converter;
    std::string m_path;
    bool m_open = false;
    bool m_failed = false;
};
