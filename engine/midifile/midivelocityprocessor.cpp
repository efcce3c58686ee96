#include "engine/midifile/midivelocityprocessor.h"

#include <QtGlobal>

#include <cmath>

namespace {

// A sounding note-on of channel 1; its velocity is the third byte.
bool isChannelOneNote(const CMidiTrackEvent &event)
{
    const QByteArray &data = event.data();
    return data.size() >= 3 && quint8(data[0]) == 0x90 && (data[2] & 0x7F) > 0;
}

// Halves go to the even neighbour, so 63.5 gives 64 and 78.5 gives 78.
int roundHalfToEven(double value)
{
    return int(std::nearbyint(value));
}

} // namespace

void CMidiVelocityProcessor::process()
{
    if (m_normalize)
        normalizeVelocities();
}

void CMidiVelocityProcessor::normalizeVelocities()
{
    if (m_tracks.isEmpty())
        return;
    QList<CMidiTrackEvent> &track = m_tracks.first();

    qint64 sum = 0;
    int count = 0;
    int lowest = m_maxVelocity;
    int highest = 0;
    for (const CMidiTrackEvent &event : std::as_const(track)) {
        if (!isChannelOneNote(event))
            continue;
        const int velocity = event.data()[2] & 0x7F;
        sum += velocity;
        ++count;
        lowest = qMin(lowest, velocity);
        highest = qMax(highest, velocity);
    }
    if (count == 0)
        return;

    const int mean = roundHalfToEven(double(sum) / count);
    const int target = roundHalfToEven(0.5 * m_maxVelocity);
    int shift = target - mean;
    if (mean < target && highest + shift > m_maxVelocity)
        shift = m_maxVelocity - highest;
    if (mean > target && lowest + shift < m_minVelocity)
        shift = m_minVelocity - lowest;
    if (shift == 0)
        return;

    for (CMidiTrackEvent &event : track) {
        if (!isChannelOneNote(event))
            continue;
        // Clamped, not wrapped: a floor shift upwards must not turn the loudest notes into the
        // softest. A velocity of 0 would silence the note, so the bottom is 1.
        const int velocity = qBound(1, (event.data()[2] & 0x7F) + shift, 127);
        event.data()[2] = char(velocity);
    }
}
