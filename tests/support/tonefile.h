#pragma once

#include <QString>
#include <QStringList>

namespace fixture {

// Encodes a 440 Hz sine tone (amplitude 1/8) with the ffmpeg program into path, whose suffix picks
// the container; codecArgs pick the codec or sample format ({"-c:a", "pcm_u8"}). False when ffmpeg
// is missing or fails.
bool writeToneFile(const QString &path, double seconds, int sampleRate, int channels,
                   const QStringList &codecArgs = {});

} // namespace fixture
