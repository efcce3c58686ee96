#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>

// One event of a Standard MIDI file as the engine passes it around. The bytes are stored the way a
// player needs them: running status expanded, and the length field of a SysEx or meta event taken
// out (the writer puts it back).
class CMidiTrackEvent
{
public:
    // Kinds of event; the reader marks an event it could not complete with Incomplete and drops it.
    enum Type { Incomplete = 0, New = 1, Message = 2, SysEx = 3, Meta = 4 };

    CMidiTrackEvent() = default;

    // Equal events sound the same at the same moment; where they came from (track, delta) does not count.
    bool operator==(const CMidiTrackEvent &other) const;
    bool operator!=(const CMidiTrackEvent &other) const { return !(*this == other); }

    // A meta event FF 2F with no data.
    bool isEndOfTrack() const;

    const QByteArray &data() const { return m_data; }
    QByteArray &data() { return m_data; }
    void setData(const QByteArray &data) { m_data = data; }
    int deltaTime() const { return m_deltaTime; }
    void setDeltaTime(int deltaTime) { m_deltaTime = deltaTime; }
    qint64 time() const { return m_time; }
    void setTime(qint64 time) { m_time = time; }
    int track() const { return m_track; }
    void setTrack(int track) { m_track = track; }
    int type() const { return m_type; }
    void setType(int type) { m_type = type; }

private:
    QByteArray m_data;
    int m_deltaTime = 0;
    qint64 m_time = 0;
    int m_track = 0;
    int m_type = New;
};

Q_DECLARE_METATYPE(CMidiTrackEvent)

// The tracks of a song, one list of events per track.
using CMidiTrackList = QList<QList<CMidiTrackEvent> >;
