/*
 * Compares events by time, type and bytes for deduplication, and recognises the End of Track meta
 * event.
 */
#include "engine/midifile/miditrackevent.h"

bool CMidiTrackEvent::operator==(const CMidiTrackEvent &other) const
{
    return m_time == other.m_time && m_type == other.m_type && m_data == other.m_data;
}

bool CMidiTrackEvent::isEndOfTrack() const
{
    return m_type == Meta && m_data.size() == 2 && quint8(m_data[0]) == 0xFF && quint8(m_data[1]) == 0x2F;
}
