#pragma once

#include <QStringList>

#include "engine/midifile/miditrackevent.h"

// Track lists stated in code, and a readable form of them ("480 90 3c 64": time, then the bytes) so
// that a failing comparison shows what differs.
namespace fixture {

inline CMidiTrackEvent midiEvent(qint64 time, const QByteArray &data)
{
    CMidiTrackEvent event;
    event.setTime(time);
    event.setData(data);
    const quint8 status = data.isEmpty() ? 0 : quint8(data[0]);
    if (status == 0xFF)
        event.setType(CMidiTrackEvent::Meta);
    else if (status == 0xF0 || status == 0xF7)
        event.setType(CMidiTrackEvent::SysEx);
    else
        event.setType(CMidiTrackEvent::Message);
    return event;
}

// A SysEx of 29 bytes, F0 00 00 2A 00 01 01 ... F7, as an event holds it (without its length field).
inline QByteArray sysEx29()
{
    QByteArray data("\xF0\x00\x00\x2A\x00\x01\x01", 7);
    while (data.size() < 28)
        data += char(data.size());
    return data + char(0xF7);
}

inline QStringList describe(const QList<CMidiTrackEvent> &track)
{
    QStringList lines;
    for (const CMidiTrackEvent &event : track)
        lines << QString::number(event.time()) + ' ' + QString::fromLatin1(event.data().toHex(' '));
    return lines;
}

} // namespace fixture
