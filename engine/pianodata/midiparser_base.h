#pragma once

#include "engine/pianodata/midieventrecord.h"
#include "engine/pianodata/miditempoentry.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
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
    // empty). Events of equal time leave in the order they were pushed. The queue keeps an event's
    // bytes up to its last one (`length`) only; the record handed back holds zeros after them.
    void pushEvent(uint64_t sampleTime, CMIDIEventRecord *event);
    void popEvent(CMIDIEventRecord **out);

    int handleSysEx();
    int handleMeta();

    // How long the song read so far lasts as a player times it, in samples at 44100 Hz: the time
    // of the latest tick of any track, by one tempo for all tracks that changes at each tempo
    // event's tick, wherever the event stands. Unlike the events' own times it never wraps.
    uint64_t songSamples() const;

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
    // A queued event as a generator takes it: its time, the index of its last byte, and the bytes.
    struct QueuedView
    {
        uint64_t sampleTime;
        int32_t length;
        const uint8_t *bytes;
    };
    // Calls visit with every queued event in the order popEvent hands them out. The queue is
    // sorted in that order, which is a heap as well, so popEvent works on as before.
    void visitQueue(const std::function<void(const QueuedView &)> &visit);
    // Queues a copy of the event, as pushEvent does with the record it is given.
    void pushCopy(uint64_t sampleTime, const CMIDIEventRecord &event);
    uint64_t ticksToSamples(uint32_t ticks) const;

    bool fileMode = false;
    CMIDIEventRecord current;
    std::vector<CMIDITempoEntry> tempoMap;
    int conversionDivision = 480;

private:
    // One queued event: the record's fields and only the bytes up to its last one, inline for a
    // channel message or an end marker and on the heap for a longer SysEx. The whole song waits in
    // the queue, so an event must cost tens of bytes, not the collecting record's 512.
    class QueuedEvent
    {
    public:
        QueuedEvent(uint64_t sampleTime, uint64_t sequence, const CMIDIEventRecord &event);
        QueuedEvent(QueuedEvent &&other) noexcept;
        QueuedEvent &operator=(QueuedEvent &&other) noexcept;
        ~QueuedEvent();
        QueuedEvent(const QueuedEvent &) = delete;
        QueuedEvent &operator=(const QueuedEvent &) = delete;

        // A full record again, its bytes after the last one zero.
        CMIDIEventRecord *record() const;
        QueuedView view() const { return QueuedView { eventTime, length, bytes() }; }

        uint64_t sampleTime;
        uint64_t sequence;

    private:
        static constexpr int InlineBytes = 8;
        int keptBytes() const;
        const uint8_t *bytes() const { return keptBytes() <= InlineBytes ? inlineBytes : heapBytes; }

        uint64_t eventTime;
        uint32_t tempo;
        int32_t division;
        int32_t deltaTicks;
        uint32_t ticks;
        int32_t length;
        int32_t metaLength;
        union {
            uint8_t inlineBytes[InlineBytes];
            uint8_t *heapBytes;
        };
    };
    struct LaterFirst
    {
        bool operator()(const QueuedEvent &a, const QueuedEvent &b) const;
    };

    // The index in tempoMap of the newest entry whose tick lies below ticks, else 0.
    size_t tempoEntryBelow(uint32_t ticks) const;
    void storeByte(uint8_t byte);
    void restartDelta();
    int dispatchChannelMessage();
    int queueResult() const { return queue.empty() ? 0 : 1; }

    // A min-heap by (sampleTime, sequence). A deque grows block by block, where a vector would
    // briefly hold the whole song twice while it moves to a larger array.
    std::deque<QueuedEvent> queue;
    uint64_t nextSequence = 0;
    // The tempo-map entries that can still win a search, in order of arrival and of tick, and how
    // many map entries they account for.
    mutable std::vector<size_t> tempoCandidates;
    mutable size_t tempoIndexed = 0;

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
    uint32_t latestTicks = 0; // the latest tick any track reached
};
