#pragma once

#include <QList>

#include "engine/midifile/miditrackevent.h"

// Splits a General MIDI song into the part the player piano plays (one track, channel 1, only what
// the piano's keys and pedals can do) and the part of the other instruments (one track per input
// track), which becomes the accompaniment audio.
class CMidiPianoExtractor
{
public:
    CMidiPianoExtractor();

    // Off: program 0 is the piano. On: the first program of the priority list that plays notes.
    void setAutoDetect(bool autoDetect) { m_autoDetect = autoDetect; }
    // Tracks as read from the file, with absolute times.
    void setTracks(const CMidiTrackList &tracks) { m_inputTracks = tracks; }

    void process();

    CMidiTrackList pianoTracks() const { return m_pianoTracks; }
    CMidiTrackList otherTracks() const { return m_otherTracks; }
    // Channel and system messages left for the accompaniment; without any there is nothing to render.
    int otherMidiEventCount() const;

private:
    bool isPianoProgram(int program);
    int detectProgram() const;
    void split();
    void merge();
    void filter();
    void deduplicate(QList<CMidiTrackEvent> &track) const;
    void rebuildDeltaTimes();

    bool m_autoDetect = false;
    CMidiTrackList m_inputTracks;
    QList<int> m_programPriority;
    CMidiTrackList m_otherTracks;
    CMidiTrackList m_pianoTracks;
    int m_chosenProgram = -1;
};
