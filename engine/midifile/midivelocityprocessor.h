#pragma once

#include "engine/midifile/miditrackevent.h"

// Evens out the loudness of a song's piano part: every note-on of channel 1 in the first track is
// shifted by one common amount, so that the mean velocity lands in the middle of the range without
// pushing the loudest note past the top or the softest below a floor.
class CMidiVelocityProcessor
{
public:
    CMidiVelocityProcessor() = default;

    void enableNormalize() { m_normalize = true; }
    void disableNormalize() { m_normalize = false; }
    void setTracks(const CMidiTrackList &tracks) { m_tracks = tracks; }
    CMidiTrackList tracks() const { return m_tracks; }

    void process();

private:
    void normalizeVelocities();

    int m_maxVelocity = 127;
    int m_minVelocity = 5;
    bool m_normalize = false;
    CMidiTrackList m_tracks;
};
