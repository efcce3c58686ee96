/*
 * Turns the base parser's event callbacks into the pulse signal. The handlers queue channel-1
 * events, SysEx and an end marker per end of track. nextSample() then runs a state machine over
 * the queue: 300 long preroll pulses, then for each popped event the idle pulses Schedule gives,
 * then its bytes. signalLength() replays the same Schedule on a copy to count the samples without
 * rendering.
 */
#include "engine/pianodata/midi_to_kh_parser.h"

#include <algorithm>
#include <cstdio>

namespace {

// The piano re-synchronises on a full status byte, so a run of notes sharing one status is
// broken at least once per second of song time.
constexpr double RunningStatusWindow = 44100.0;
// Sent in place of an end-of-track meta event; its record length is 3 because length is the index
// of the last byte, so all four bytes go out.
constexpr uint8_t EndMarker[] = {0x00, 0xFF, 0x2F, 0x00};

} // namespace

CMIDI_to_KH_Parser::CMIDI_to_KH_Parser()
{
    setFileMode(true);
    setDeltaMode(true);
}

CMIDI_to_KH_Parser::~CMIDI_to_KH_Parser() = default;

int CMIDI_to_KH_Parser::bitCount(uint8_t byte)
{
    return __builtin_popcount(byte);
}

int CMIDI_to_KH_Parser::encodedLength(int count, const uint8_t *bytes)
{
    int setBits = 0;
    for (int i = 0; i < count; ++i)
        setBits += bitCount(bytes[i]);
    // Each byte costs a 5-sample start pulse and eight 11-sample bits, 93 samples, less 6 per set
    // bit: note-on 0x90 0x3C 0x40 has 7 set bits, so 3 * 93 - 6 * 7 = 237.
    return count * (ShortPulse + 8 * LongPulse) - (LongPulse - ShortPulse) * setBits;
}

void CMIDI_to_KH_Parser::queueEvent(const CMIDIEventRecord &event)
{
    // Only channel 1, SysEx and the end marker reach the piano.
    if (event.bytes[0] & 0x0F)
        return;
    pushCopy(event.sampleTime, event);
}

void CMIDI_to_KH_Parser::onChannelPressure(CMIDIEventRecord &) {}
void CMIDI_to_KH_Parser::onProgramChange(CMIDIEventRecord &) {}
void CMIDI_to_KH_Parser::onPitchBend(CMIDIEventRecord &) {}

void CMIDI_to_KH_Parser::onControlChange(CMIDIEventRecord &event)
{
    queueEvent(event);
}

void CMIDI_to_KH_Parser::onPolyPressure(CMIDIEventRecord &event)
{
    queueEvent(event);
}

void CMIDI_to_KH_Parser::onNoteOn(CMIDIEventRecord &event)
{
    queueEvent(event);
}

void CMIDI_to_KH_Parser::onNoteOff(CMIDIEventRecord &event)
{
    // The piano knows only note-ons; velocity 0 releases the key.
    event.bytes[0] |= 0x90;
    event.bytes[2] = 0;
    queueEvent(event);
}

void CMIDI_to_KH_Parser::onSysEx(CMIDIEventRecord &event)
{
    queueEvent(event);
}

void CMIDI_to_KH_Parser::onMetaEvent(CMIDIEventRecord &event)
{
    if (event.bytes[1] != 0x2F)
        return;
    CMIDIEventRecord marker;
    for (int i = 0; i < 4; ++i)
        marker.bytes[i] = EndMarker[i];
    marker.length = 3;
    marker.sampleTime = event.sampleTime + 1;
    queueEvent(marker);
}

bool CMIDI_to_KH_Parser::isEndMarker(int32_t length, const uint8_t *bytes)
{
    return length == 3 && bytes[0] == EndMarker[0] && bytes[1] == EndMarker[1] && bytes[2] == EndMarker[2] &&
        bytes[3] == EndMarker[3];
}

uint64_t CMIDI_to_KH_Parser::signalLength()
{
    // A copy, so the rendering's own schedule stays untouched; the 300 preroll pulses start the
    // count at 3300 samples.
    Schedule placing = schedule;
    uint64_t samples = uint64_t(PrerollPulses) * LongPulse;
    visitQueue([&](const QueuedView &event) {
        int firstByte = 0;
        const int idle = placing.place(event.sampleTime, event.length, event.bytes, firstByte);
        // stepIdle() pays one extra sample per idle pulse while the remainder is positive, so at
        // most idle samples are paid and a negative remainder pays none.
        const int paid = std::clamp(placing.remainder, 0, idle);
        placing.remainder -= paid;
        samples += uint64_t(idle) * LongPulse + uint64_t(paid);
        samples += uint64_t(encodedLength(event.length + 1 - firstByte, event.bytes + firstByte));
        if (firstByte == 0 && isEndMarker(event.length, event.bytes))
            samples -= ShortPulse;
    });
    return samples;
}

int CMIDI_to_KH_Parser::startNextPulse(int *sample)
{
    // Once an event is done or the queue ran dry, the next call pops again; with an empty queue
    // that gives -1 on every call.
    if (state != PrerollState && !currentEvent)
        state = NextEventState;

    // Runs only between bytes (bitIndex above 8; it starts at 100) and between pulses, until a
    // state starts a pulse or loads a byte.
    while (bitIndex > 8 && pulseRemaining <= 0) {
        switch (state) {
        case PrerollState:
            if (prerollPulses > 0) {
                startPulse(LongPulse);
                --prerollPulses;
            } else {
                state = NextEventState;
            }
            break;
        case NextEventState:
            if (!nextEvent())
                return -1;
            break;
        case IdleState:
            stepIdle();
            break;
        case ByteState:
            nextByte();
            break;
        }
    }
    if (pulseRemaining <= 0) {
        if (bitIndex > 8)
            return -2;
        if (bitIndex == 0) {
            startPulse(ShortPulse);
            bitIndex = 1;
        } else {
            // bitIndex 1 sends bit 7: bits go out most significant first, a 1 as a short pulse and
            // a 0 as a long one.
            const bool one = currentByte & (1u << (8 - bitIndex));
            ++bitIndex;
            startPulse(one ? ShortPulse : LongPulse);
        }
    }

    *sample = level;
    if (--pulseRemaining == 0)
        level = -level;
    return 1;
}

bool CMIDI_to_KH_Parser::nextEvent()
{
    CMIDIEventRecord *event = nullptr;
    popEvent(&event);
    currentEvent.reset(event);
    if (!event)
        return false;

    idlePulses = schedule.place(event->sampleTime, event->length, event->bytes, byteIndex);
    state = idlePulses == 0 ? ByteState : IdleState;
    return true;
}

int CMIDI_to_KH_Parser::Schedule::place(uint64_t sampleTime, int32_t length, const uint8_t *bytes, int &firstByte)
{
    const uint8_t status = bytes[0];
    firstByte = 0;
    if (status == previousStatus && (status == 0x80 || status == 0x90) &&
        double(sampleTime) - lastFullStatusTime < RunningStatusWindow)
        firstByte = 1;
    previousStatus = status;
    if (firstByte == 0)
        lastFullStatusTime = double(sampleTime);

    const int cost = encodedLength(length + 1 - firstByte, bytes + firstByte);
    // 32-bit arithmetic on purpose: the schedule works on the low 32 bits of the times.
    const int32_t x =
        int32_t(uint32_t(sampleTime) - uint32_t(previousEventTime) + uint32_t(remainder) - uint32_t(cost));
    previousEventTime = sampleTime;

    // Example: an event 1000 samples after the one before, no remainder, cost 237: x is 763,
    // giving 69 idle pulses and remainder 4. A negative x truncates toward zero: -30 gives -2
    // pulses and remainder -8, and the -2 is carried as debt off the next event's idle pulses.
    int idlePulses = int32_t(int64_t(x / 11) + idleDebt);
    remainder = x % 11;
    idleDebt = 0;
    if (idlePulses < 0) {
        idleDebt = idlePulses;
        idlePulses = 0;
    }
    return idlePulses;
}

void CMIDI_to_KH_Parser::stepIdle()
{
    // A leftover of the schedule below one pulse is paid out one sample per idle pulse.
    if (schedule.remainder > 0) {
        startPulse(LongPulse + 1);
        --schedule.remainder;
    } else {
        startPulse(LongPulse);
    }
    if (--idlePulses <= 0)
        state = ByteState;
}

void CMIDI_to_KH_Parser::nextByte()
{
    // length is the last byte's index, so all length + 1 bytes have been sent here.
    if (byteIndex > currentEvent->length) {
        state = NextEventState;
        return;
    }
    currentByte = currentEvent->bytes[byteIndex++];
    bitIndex = 0;
    if (byteIndex == 1 && isEndMarker(currentEvent->length, currentEvent->bytes)) {
        // The piano recognises the end marker by a lead byte without its start pulse.
        bitIndex = 1;
        fputs("GOT ENDING!\n", stdout);
    }
}
