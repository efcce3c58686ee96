#pragma once

#include <QString>

#include "engine/quicktime/pcmmovie.h"

// A Standard MIDI file played by the General MIDI synthesizer with the system's GM soundfont.
class MidiFileMovie : public PcmMovie
{
public:
    // Names another soundfont file than the system's default one.
    static constexpr const char *SoundFontVariable = "TUNELARK_SOUNDFONT";
    static QString soundFontPath();

    explicit MidiFileMovie(const QString &path);

    bool open() override;
    bool render(int sampleRate, int channels, const FrameSink &sink) override;

private:
    QString m_path;
    QString m_soundFont;
};
