#pragma once

#include "engine/pianodata/midiparser_base.h"

#include <cstdint>
#include <memory>

// Renders the piano's MIDI events as the KH piano-data signal: pulses of +-3800 whose lengths
// carry the bytes (5 samples for a start pulse or a 1 bit, 11 for a 0 bit or an idle pulse),
// scheduled so that each event's last bit ends at the event's sample time after the preroll.
class CMIDI_to_KH_Parser : public CMIDIParser_base
{
public:
    enum State { PrerollState, NextEventState, IdleState, ByteState };

    static constexpr int PulseLevel = 3800;
    static constexpr int ShortPulse = 5;
    static constexpr int LongPulse = 11;
    static constexpr int PrerollPulses = 300;

    CMIDI_to_KH_Parser();
    ~CMIDI_to_KH_Parser() override;

    // 1 and a sample written; -1 at the end of the signal (and every call after); -2 when a bit is
    // due with no byte loaded, which never happens.
    int nextSample(int *sample)
    {
        // Within a pulse nothing but the level is due; this runs for nearly every sample.
        if (pulseRemaining > 0) {
            *sample = level;
            if (--pulseRemaining == 0)
                level = -level;
            return 1;
        }
        return startNextPulse(sample);
    }

    void queueEvent(const CMIDIEventRecord &event);
    static int bitCount(uint8_t byte);
    static int encodedLength(int count, const uint8_t *bytes);

    // How many samples nextSample() gives before the signal ends, counted from the queued events
    // without rendering them: the signal's length is known as soon as its song is read. Asked
    // before the first sample is taken.
    uint64_t signalLength();

protected:
    void onChannelPressure(CMIDIEventRecord &event) override;
    void onProgramChange(CMIDIEventRecord &event) override;
    void onPitchBend(CMIDIEventRecord &event) override;
    void onControlChange(CMIDIEventRecord &event) override;
    void onPolyPressure(CMIDIEventRecord &event) override;
    void onNoteOn(CMIDIEventRecord &event) override;
    void onNoteOff(CMIDIEventRecord &event) override;
    void onSysEx(CMIDIEventRecord &event) override;
    void onMetaEvent(CMIDIEventRecord &event) override;

private:
    int startNextPulse(int *sample);
    bool nextEvent();
    void stepIdle();
    void nextByte();
    void startPulse(int samples) { pulseRemaining = samples; }
    static bool isEndMarker(int32_t length, const uint8_t *bytes);

    // When each event's bytes go out, from what the events before it left: the rendering and
    // signalLength() place the events alike.
    struct Schedule
    {
        // The idle pulses due before the event, and in firstByte the index of its first byte
        // sent: 1 when it goes under the running status of the event before.
        int place(uint64_t sampleTime, int32_t length, const uint8_t *bytes, int &firstByte);

        int idleDebt = 0;
        int remainder = 0; // samples of the schedule below one pulse, paid out one per idle pulse
        uint64_t previousEventTime = 0;
        uint8_t previousStatus = 0;
        double lastFullStatusTime = 0.0;
    };

    std::unique_ptr<CMIDIEventRecord> currentEvent;
    int prerollPulses = PrerollPulses;
    int idlePulses = 0;
    State state = PrerollState;
    int pulseRemaining = 0;
    int bitIndex = 100;
    int byteIndex = 0;
    uint8_t currentByte = 0;
    int level = PulseLevel;
    Schedule schedule;
};
