#pragma once

#include <QString>

// Reads audio files and encodes them with FFmpeg's libraries.
class TrackEncoder
{
public:
    struct Probe
    {
        bool audio = false; // an audio stream that decodes
        QString suffix;     // "wav", "mp3" or "m4a" for the files the library keeps as they are
        double seconds = 0.0;
    };
    static Probe probe(const QString &path);
};
