#pragma once

#include <QString>

// The shape of a PCM WAV file's audio as read from its header: enough to tell whether a rewritten
// file holds the same kind and amount of audio as the original. frames counts only the whole
// frames actually present, so a file cut short by a killed writer has fewer than its header says.
struct WavLayout
{
    bool valid = false;
    int formatTag = 0;
    int channels = 0;
    int sampleRate = 0;
    int bitsPerSample = 0;
    qint64 frames = 0;

    static WavLayout read(const QString &path);
    bool sameAudioAs(const WavLayout &other) const;
};
