#include "engine/midifile/midipianoextractor.h"

#include <QHash>

#include <array>

namespace {

constexpr int DrumChannel = 9;
constexpr int TrackNameMeta = 0x03;

// General MIDI programs (minus one) in the order they are tried as the piano: pianos and keyboards
// first, then the ensembles, guitars, leads, brass, strings and winds that often carry the tune;
// basses, pads and sound effects last.
QList<int> priorityList()
{
    const QList<std::pair<int, int> > ranges = {
        {0, 9}, {48, 51}, {11, 20}, {24, 28}, {80, 87}, {21, 22}, {10, 10}, {23, 23},
        {56, 63}, {40, 47}, {64, 79}, {29, 30}, {52, 54}, {104, 118}, {32, 39}, {88, 103},
        {55, 55}, {31, 31}, {119, 127},
    };
    QList<int> programs;
    for (const auto &range : ranges) {
        for (int program = range.first; program <= range.second; ++program)
            programs.append(program);
    }
    return programs;
}

quint8 statusOf(const CMidiTrackEvent &event)
{
    return event.data().isEmpty() ? 0 : quint8(event.data()[0]);
}

int dataByte(const CMidiTrackEvent &event, int index)
{
    return event.data().size() > index ? quint8(event.data()[index]) & 0x7F : -1;
}

bool isProgramChange(const CMidiTrackEvent &event)
{
    return (statusOf(event) & 0xF0) == 0xC0 && event.data().size() >= 2;
}

bool isSoundingNoteOn(const CMidiTrackEvent &event)
{
    return (statusOf(event) & 0xF0) == 0x90 && dataByte(event, 2) > 0;
}

// What the piano cannot play: keys outside its 88 (21 to 108), and controllers other than the
// sustain (64) and soft (67) pedals.
bool pianoCannotPlay(const CMidiTrackEvent &event)
{
    const quint8 status = statusOf(event);
    if (status >= 0x80 && status <= 0x9F) {
        const int key = dataByte(event, 1);
        return key >= 0 && (key < 21 || key > 108);
    }
    if (status >= 0xB0 && status <= 0xBF) {
        const int controller = dataByte(event, 1);
        return controller >= 0 && controller != 64 && controller != 67;
    }
    return false;
}

} // namespace

CMidiPianoExtractor::CMidiPianoExtractor()
    : m_programPriority(priorityList())
{
}

void CMidiPianoExtractor::process()
{
    m_otherTracks.clear();
    m_pianoTracks.clear();
    m_chosenProgram = -1;
    split();
    merge();
    filter();
    rebuildDeltaTimes();
}

int CMidiPianoExtractor::otherMidiEventCount() const
{
    int count = 0;
    for (const QList<CMidiTrackEvent> &track : m_otherTracks) {
        for (const CMidiTrackEvent &event : track)
            count += event.type() == CMidiTrackEvent::Message ? 1 : 0;
    }
    return count;
}

bool CMidiPianoExtractor::isPianoProgram(int program)
{
    if (!m_autoDetect)
        m_chosenProgram = 0;
    else if (m_chosenProgram < 0)
        m_chosenProgram = detectProgram();
    return program == m_chosenProgram;
}

int CMidiPianoExtractor::detectProgram() const
{
    // The channels' programs carry over from track to track: a format-1 song often sets them in
    // one track and plays the notes in another.
    std::array<int, 16> channelProgram{};
    std::array<int, 128> notes{};
    for (const QList<CMidiTrackEvent> &track : m_inputTracks) {
        for (const CMidiTrackEvent &event : track) {
            const int channel = statusOf(event) & 0x0F;
            if (channel == DrumChannel)
                continue;
            if (isProgramChange(event))
                channelProgram[channel] = dataByte(event, 1);
            else if (isSoundingNoteOn(event))
                ++notes[channelProgram[channel]];
        }
    }
    for (int program : m_programPriority) {
        if (notes[program] > 0)
            return program;
    }
    return -1;
}

void CMidiPianoExtractor::split()
{
    for (int i = 0; i < m_inputTracks.size(); ++i) {
        std::array<bool, 16> playsPiano;
        playsPiano.fill(true);
        playsPiano[DrumChannel] = false;
        QList<CMidiTrackEvent> piano;
        QList<CMidiTrackEvent> other;
        for (const CMidiTrackEvent &event : std::as_const(m_inputTracks[i])) {
            const quint8 status = statusOf(event);
            const int channel = status & 0x0F;
            if (event.type() == CMidiTrackEvent::Message) {
                if (isProgramChange(event) && channel != DrumChannel) {
                    // The piano's own program change is dropped: the piano has only one sound.
                    playsPiano[channel] = isPianoProgram(dataByte(event, 1));
                    if (!playsPiano[channel])
                        other.append(event);
                } else if (playsPiano[channel]) {
                    piano.append(event);
                } else {
                    other.append(event);
                }
            } else {
                other.append(event);
                const bool trackName = status == 0xFF && dataByte(event, 1) == TrackNameMeta;
                if (i == 0 || !trackName)
                    piano.append(event);
            }
        }
        m_otherTracks.append(other);
        m_pianoTracks.append(piano);
    }
}

void CMidiPianoExtractor::merge()
{
    // Only channel messages have a channel to lose: a system message such as F8 would become F0,
    // the start of a SysEx, and the written file would be read wrongly from there on.
    for (QList<CMidiTrackEvent> &track : m_pianoTracks) {
        for (CMidiTrackEvent &event : track) {
            if (event.type() == CMidiTrackEvent::Message && !event.data().isEmpty() && statusOf(event) < 0xF0)
                event.data()[0] = char(statusOf(event) & 0xF0);
        }
    }

    while (m_pianoTracks.size() > 1) {
        QList<CMidiTrackEvent> first = m_pianoTracks.takeFirst();
        QList<CMidiTrackEvent> second = m_pianoTracks.takeFirst();
        QList<CMidiTrackEvent> merged;
        merged.reserve(first.size() + second.size());
        int a = 0;
        int b = 0;
        while (a < first.size() && b < second.size()) {
            if (second[b].time() < first[a].time())
                merged.append(second[b++]);
            else
                merged.append(first[a++]);
        }
        // The track that ran out ended with its End of Track, which would now stand in the middle
        // of the merged track. A track read without one ends on a real event, often the last
        // note-off, which must stay or the note hangs on the piano.
        if (!merged.isEmpty() && merged.last().isEndOfTrack())
            merged.removeLast();
        merged.append(first.mid(a));
        merged.append(second.mid(b));
        m_pianoTracks.prepend(merged);
    }

    if (!m_pianoTracks.isEmpty())
        deduplicate(m_pianoTracks.first());
}

void CMidiPianoExtractor::deduplicate(QList<CMidiTrackEvent> &track) const
{
    // Equal events share their time, so each event is compared only with the kept events of its tick.
    QHash<qint64, QList<int> > keptAt;
    QList<CMidiTrackEvent> kept;
    kept.reserve(track.size());
    for (const CMidiTrackEvent &event : std::as_const(track)) {
        QList<int> &sameTime = keptAt[event.time()];
        bool seen = false;
        for (int index : std::as_const(sameTime)) {
            if (kept[index] == event) {
                seen = true;
                break;
            }
        }
        if (seen)
            continue;
        sameTime.append(kept.size());
        kept.append(event);
    }
    track = kept;
}

void CMidiPianoExtractor::filter()
{
    for (QList<CMidiTrackEvent> &track : m_pianoTracks)
        track.removeIf(pianoCannotPlay);
}

void CMidiPianoExtractor::rebuildDeltaTimes()
{
    for (CMidiTrackList *part : {&m_pianoTracks, &m_otherTracks}) {
        for (QList<CMidiTrackEvent> &track : *part) {
            qint64 previous = 0;
            for (CMidiTrackEvent &event : track) {
                event.setDeltaTime(int(event.time() - previous));
                previous = event.time();
            }
        }
    }
}
