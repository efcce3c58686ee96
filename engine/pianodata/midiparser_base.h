#pragma once

#include "engine/pianodata/midieventrecord.h"
#include "engine/pianodata/miditempoentry.h"

#include <cstdint>
#include <memory>
#include <vector>

// Turns a MIDI byte stream, fed one byte at a time, into complete events stamped in samples at
// 44100 Hz, and keeps the events a derived class chooses in a time-ordered queue.
class CMIDIParser_base
{
public:
    CMIDIParser_base();
    virtual ~CMIDIParser_base();

    CMIDIParser_base(const CMIDIParser_base &) = delete;
    CMIDIParser_base &operator=(const CMIDIParser_base &) = delete;

    // File mode reads Standard MIDI file track syntax (meta events, SysEx lengths, delta times).
    void setFileMode(bool on);
    void setDeltaMode(bool on);
    void setDivision(int ticksPerQuarter);
    int division() const;
    int tempo() const;
    void setTempo(int microsecondsPerQuarter);

    // Results: 0 nothing completed (or the queue is empty), 1 a message completed and the queue
    // holds events, 2 Text or Lyric, 3 End of Track, 4 Set Tempo, 9 other meta event, -1 an
    // over-long title SysEx was dropped. sampleTime is used only outside delta mode.
    int parseByte(uint8_t byte, int64_t sampleTime);

    // The queue takes ownership of the event; popEvent hands the earliest one back (null when
    // empty). Events of equal time leave in the order they were pushed.
    void pushEvent(uint64_t sampleTime, CMIDIEventRecord *event);
    void popEvent(CMIDIEventRecord **out);

    int handleSysEx();
    int handleMeta();

protected:
    virtual void onChannelPressure(CMIDIEventRecord &event) = 0;
    virtual void onProgramChange(CMIDIEventRecord &event) = 0;
    virtual void onPitchBend(CMIDIEventRecord &event) = 0;
    virtual void onControlChange(CMIDIEventRecord &event) = 0;
    virtual void onPolyPressure(CMIDIEventRecord &event) = 0;
    virtual void onNoteOn(CMIDIEventRecord &event) = 0;
    virtual void onNoteOff(CMIDIEventRecord &event) = 0;
    virtual void onSysEx(CMIDIEventRecord &event) = 0;
    virtual void onMetaEvent(CMIDIEventRecord &event) = 0;

    bool queueEmpty() const { return queue.empty(); }
    uint64_t ticksToSamples(uint32_t ticks) const;

    bool fileMode = false;
    CMIDIEventRecord current;
    std::vector<CMIDITempoEntry> tempoMap;
    int conversionDivision = 480;

private:
    struct QueuedEvent
    {
        uint64_t sampleTime;
        uint64_t sequence;
        std::unique_ptr<CMIDIEventRecord> event;
    };
    struct LaterFirst
    {
        bool operator()(const QueuedEvent &a, const QueuedEvent &b) const;
    };

    void storeByte(uint8_t byte);
    void restartDelta();
    int dispatchChannelMessage();
    int queueResult() const { return queue.empty() ? 0 : 1; }

    std::vector<QueuedEvent> queue; // a min-heap by (sampleTime, sequence)
    uint64_t nextSequence = 0;

protected:
    uint8_t runningStatus = 0;
    uint8_t data1 = 0;
    uint8_t data2 = 0;
    bool readingDelta = false;
    bool inMeta = false;
    bool deltaMode = false;
    bool readingMetaLength = true;

private:
    int metaLengthBytes = 0; // bytes of the meta event's length field read so far
};
