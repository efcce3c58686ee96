/*
 * Assembles Standard MIDI file bytes with no validation, so tests can write malformed files on
 * purpose. SmfTrack appends a variable-length delta and raw bytes for each event. smfFile wraps
 * tracks in an MThd header and MTrk chunks with big-endian lengths.
 */
#include "tests/support/smfbuilder.h"

#include <QFile>

namespace fixture {

// Seven bits per byte, most significant first, with bit 7 set on every byte but the last. For
// example, 480 gives 83 60 and 0 gives 00.
QByteArray varLen(quint32 value)
{
    QByteArray out;
    out.prepend(char(value & 0x7F));
    value >>= 7;
    while (value) {
        out.prepend(char((value & 0x7F) | 0x80));
        value >>= 7;
    }
    return out;
}

SmfTrack &SmfTrack::event(quint32 delta, const QByteArray &data)
{
    // Returns the track itself so that calls can be chained.
    m_bytes += varLen(delta);
    m_bytes += data;
    return *this;
}

SmfTrack &SmfTrack::endOfTrack(quint32 delta)
{
    return event(delta, fixture::bytes({0xFF, 0x2F, 0x00}));
}

static void appendBig(QByteArray &out, quint32 value, int size)
{
    // Big-endian in size bytes; higher bits of value beyond size are dropped.
    for (int shift = (size - 1) * 8; shift >= 0; shift -= 8)
        out += char((value >> shift) & 0xFF);
}

QByteArray smfFile(int format, quint16 division, const QList<QByteArray> &tracks, int claimedTracks)
{
    QByteArray out("MThd");
    appendBig(out, 6, 4);
    appendBig(out, quint32(format), 2);
    // A negative claimedTracks uses the real count; any other value is written as given, even if
    // it is wrong.
    appendBig(out, quint32(claimedTracks >= 0 ? claimedTracks : tracks.size()), 2);
    appendBig(out, division, 2);
    for (const QByteArray &track : tracks) {
        out += "MTrk";
        appendBig(out, quint32(track.size()), 4);
        out += track;
    }
    return out;
}

QByteArray smfFile(int format, quint16 division, const QList<SmfTrack> &tracks, int claimedTracks)
{
    QList<QByteArray> raw;
    for (const SmfTrack &track : tracks)
        raw << track.bytes();
    return smfFile(format, division, raw, claimedTracks);
}

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out += char(v & 0xFF);
    return out;
}

QByteArray tempoEvent(quint32 tempo)
{
    // Only the low 24 bits are used, big-endian; for example, 500000 gives FF 51 03 07 A1 20.
    return bytes({ 0xFF, 0x51, 0x03, int(tempo >> 16), int(tempo >> 8), int(tempo) });
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    // True only when the file opened, every byte was written and the flush succeeded. WriteOnly
    // replaces any existing content.
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.flush();
}

} // namespace fixture
