#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Writes Standard MIDI files for tests. A track is stated as its events, each a delta time and the
// raw bytes that follow it in the file (so running status, odd meta lengths and broken events can
// be written on purpose).
namespace fixture {

QByteArray varLen(quint32 value);

class SmfTrack
{
public:
    SmfTrack &event(quint32 delta, const QByteArray &bytes);
    SmfTrack &endOfTrack(quint32 delta = 0);
    QByteArray bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

// A whole file: "MThd" header with the given format, track count (the number of tracks unless
// overridden) and division word, then one "MTrk" chunk per track.
QByteArray smfFile(int format, quint16 division, const QList<QByteArray> &tracks, int claimedTracks = -1);
QByteArray smfFile(int format, quint16 division, const QList<SmfTrack> &tracks, int claimedTracks = -1);

// Event bytes, for readability in tests.
QByteArray bytes(std::initializer_list<int> values);

// A Set Tempo meta event: that many microseconds a quarter note.
QByteArray tempoEvent(quint32 tempo);

bool writeFile(const QString &path, const QByteArray &data);

} // namespace fixture
