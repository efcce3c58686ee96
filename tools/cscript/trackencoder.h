#pragma once

#include <QString>

// Reads audio files and encodes them with FFmpeg's libraries.
//
// The right channel of a converted song is the piano's data: pulses of 5 and 11 samples whose
// signs the piano reads. The encoders run at rates well above the 192 kbit/s that the piano needs
// at least (MP3 at 320 kbit/s constant rate, AAC at 256 kbit/s), code the two channels apart, and
// leave out the tools that trade a band's exact waveform for its mere energy, so that every pulse
// keeps its sign.
class TrackEncoder
{
public:
    enum class Codec { Mp3, Aac };

    struct Probe
    {
        bool audio = false; // an audio stream that decodes
        QString suffix;     // "wav", "mp3" or "m4a" for the files the library keeps as they are
        double seconds = 0.0;
    };
    static Probe probe(const QString &path);

    // Encodes the audio of source into target (an MP3 file, or AAC in an MP4 file), at the
    // source's rate and with its channels (more than two are mixed to two), the title in the
    // target's tags. Returns the length in seconds, or a negative number when the source cannot
    // be read or the target written.
    static double encode(const QString &source, const QString &target, Codec codec, const QString &title);
};
