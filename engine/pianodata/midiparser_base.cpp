#include "engine/pianodata/midiparser_base.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

constexpr uint8_t MetaStatus = 0xFF;
constexpr uint8_t SysExStart = 0xF0;
constexpr uint8_t SysExEnd = 0xF7;
// The title message the conversion pipeline inserts: F0 00 00 2A 00 01 01 followed by the text.
constexpr uint8_t TitlePrefix[] = {0xF0, 0x00, 0x00, 0x2A, 0x00, 0x01, 0x01};
constexpr int TitleMaxBytes = 29;

} // namespace

CMIDIParser_base::QueuedEvent::QueuedEvent(uint64_t sampleTime, uint64_t sequence, const CMIDIEventRecord &event)
    : sampleTime(sampleTime),
      sequence(sequence),
      eventTime(event.sampleTime),
      tempo(event.tempo),
      division(event.division),
      deltaTicks(event.deltaTicks),
      ticks(event.ticks),
      length(event.length),
      metaLength(event.metaLength)
{
    const int count = keptBytes();
    uint8_t *target = inlineBytes;
    if (count > InlineBytes)
        target = heapBytes = new uint8_t[size_t(count)];
    std::memcpy(target, event.bytes, size_t(count));
}

// A move copies the inline bytes whole, which carries the heap pointer along when there is one.
static_assert(sizeof(uint8_t *) <= 8, "the heap pointer must fit the inline bytes");

CMIDIParser_base::QueuedEvent::QueuedEvent(QueuedEvent &&other) noexcept
    : sampleTime(other.sampleTime),
      sequence(other.sequence),
      eventTime(other.eventTime),
      tempo(other.tempo),
      division(other.division),
      deltaTicks(other.deltaTicks),
      ticks(other.ticks),
      length(other.length),
      metaLength(other.metaLength)
{
    std::memcpy(inlineBytes, other.inlineBytes, InlineBytes);
    // The heap bytes are this event's now.
    other.length = 0;
}

CMIDIParser_base::QueuedEvent &CMIDIParser_base::QueuedEvent::operator=(QueuedEvent &&other) noexcept
{
    if (this != &other) {
        if (keptBytes() > InlineBytes)
            delete[] heapBytes;
        sampleTime = other.sampleTime;
        sequence = other.sequence;
        eventTime = other.eventTime;
        tempo = other.tempo;
        division = other.division;
        deltaTicks = other.deltaTicks;
        ticks = other.ticks;
        length = other.length;
        metaLength = other.metaLength;
        std::memcpy(inlineBytes, other.inlineBytes, InlineBytes);
        other.length = 0;
    }
    return *this;
}

CMIDIParser_base::QueuedEvent::~QueuedEvent()
{
    if (keptBytes() > InlineBytes)
        delete[] heapBytes;
}

int CMIDIParser_base::QueuedEvent::keptBytes() const
{
    // length is the index of the last byte.
    return int(std::clamp<int64_t>(int64_t(length) + 1, 1, CMIDIEventRecord::BufferSize));
}

CMIDIEventRecord *CMIDIParser_base::QueuedEvent::record() const
{
    auto *event = new CMIDIEventRecord;
    event->tempo = tempo;
    event->division = division;
    event->sampleTime = eventTime;
    event->deltaTicks = deltaTicks;
    event->ticks = ticks;
    event->length = length;
    event->metaLength = metaLength;
    std::memcpy(event->bytes, bytes(), size_t(keptBytes()));
    return event;
}

bool CMIDIParser_base::LaterFirst::operator()(const QueuedEvent &a, const QueuedEvent &b) const
{
    if (a.sampleTime != b.sampleTime)
        return a.sampleTime > b.sampleTime;
    return a.sequence > b.sequence;
}

CMIDIParser_base::CMIDIParser_base()
{
    tempoMap.push_back(CMIDITempoEntry {500000, 0, 0});
}

CMIDIParser_base::~CMIDIParser_base() = default;

void CMIDIParser_base::setFileMode(bool on)
{
    fileMode = on;
    if (on)
        setDeltaMode(true);
}

void CMIDIParser_base::setDeltaMode(bool on)
{
    deltaMode = on;
    readingDelta = on;
}

void CMIDIParser_base::setDivision(int ticksPerQuarter)
{
    current.division = ticksPerQuarter;
    conversionDivision = ticksPerQuarter;
}

int CMIDIParser_base::division() const
{
    return current.division;
}

int CMIDIParser_base::tempo() const
{
    return int(current.tempo);
}

void CMIDIParser_base::setTempo(int microsecondsPerQuarter)
{
    current.tempo = uint32_t(microsecondsPerQuarter);
}

uint64_t CMIDIParser_base::ticksToSamples(uint32_t ticks) const
{
    const CMIDITempoEntry *entry = &tempoMap[tempoEntryBelow(ticks)];
    // The piano's timing was tuned against 80-bit arithmetic in exactly this order; double
    // rounds some ordinary event times to the neighbouring sample.
    const long double ticksSince = static_cast<long double>(int64_t(ticks) - int64_t(entry->tick));
    const long double perTick = (static_cast<long double>(entry->tempo) / conversionDivision) / 1000000.0L;
    const long double offset = std::nearbyint(ticksSince * perTick * 44100.0L);
    const uint32_t wrapped = std::isfinite(offset) ? uint32_t(uint64_t(int64_t(offset))) : 0;
    return entry->sampleTime + wrapped;
}

uint64_t CMIDIParser_base::songSamples() const
{
    if (conversionDivision <= 0)
        return 0;
    // Stable: of two changes at one tick, the one read later is the one that stays.
    std::vector<CMIDITempoEntry> changes = tempoMap;
    std::stable_sort(changes.begin(), changes.end(),
        [](const CMIDITempoEntry &a, const CMIDITempoEntry &b) { return a.tick < b.tick; });
    long double microseconds = 0;
    uint32_t tick = 0;
    uint32_t tempo = 500000;
    for (const CMIDITempoEntry &change : changes) {
        if (change.tick >= latestTicks)
            break;
        microseconds += static_cast<long double>(change.tick - tick) * tempo;
        tick = change.tick;
        tempo = change.tempo;
    }
    microseconds += static_cast<long double>(latestTicks - tick) * tempo;
    const long double samples = microseconds / conversionDivision * 44100.0L / 1000000.0L;
    // Past any WAV by far: the exact number no longer matters, only that it does not wrap.
    constexpr long double Largest = static_cast<long double>(INT64_MAX);
    return samples < Largest ? static_cast<uint64_t>(samples) : static_cast<uint64_t>(INT64_MAX);
}

void CMIDIParser_base::visitQueue(const std::function<void(const QueuedView &)> &visit)
{
    std::sort(
        queue.begin(), queue.end(), [](const QueuedEvent &a, const QueuedEvent &b) { return LaterFirst()(b, a); });
    for (const QueuedEvent &event : queue)
        visit(event.view());
}

size_t CMIDIParser_base::tempoEntryBelow(uint32_t ticks) const
{
    // The map is in order of arrival and the newest entry below the ticks wins, so a tempo change
    // read later at the same tick replaces an earlier one, and one of a later track can stand
    // before entries of higher ticks. Only an entry whose tick lies below that of every newer
    // entry can ever win; those few are kept in order of tick as well as of arrival, so the
    // winner is found by binary search instead of a scan of the whole map for every event.
    for (; tempoIndexed < tempoMap.size(); ++tempoIndexed) {
        const uint32_t tick = tempoMap[tempoIndexed].tick;
        while (!tempoCandidates.empty() && tempoMap[tempoCandidates.back()].tick >= tick)
            tempoCandidates.pop_back();
        tempoCandidates.push_back(tempoIndexed);
    }
    const auto above = std::partition_point(tempoCandidates.begin(), tempoCandidates.end(),
                                            [&](size_t index) { return tempoMap[index].tick < ticks; });
    return above == tempoCandidates.begin() ? 0 : *(above - 1);
}

void CMIDIParser_base::storeByte(uint8_t byte)
{
    // Bytes beyond the buffer are counted but skipped, so a long message ends where it should
    // without overwriting its own beginning.
    if (current.length < CMIDIEventRecord::BufferSize)
        current.bytes[current.length] = byte;
    if (current.length < INT32_MAX)
        ++current.length;
}

void CMIDIParser_base::restartDelta()
{
    if (deltaMode) {
        readingDelta = true;
        current.deltaTicks = 0;
    }
}

int CMIDIParser_base::parseByte(uint8_t byte, int64_t sampleTime)
{
    if (byte == MetaStatus && !readingDelta && !inMeta) {
        if (!fileMode)
            return 0;
        inMeta = true;
        current.length = 0;
    }

    if (readingDelta) {
        current.deltaTicks = int32_t(uint32_t(current.deltaTicks) * 128u + (byte & 0x7F));
        if (byte & 0x80)
            return 0;
        readingDelta = false;
        current.ticks += uint32_t(current.deltaTicks);
        latestTicks = std::max(latestTicks, current.ticks);
        current.sampleTime = ticksToSamples(current.ticks);
        return 0;
    }

    if (!deltaMode)
        current.sampleTime = uint64_t(sampleTime);

    bool sysExDone = false;
    int sysExResult = 0;
    if ((byte & 0x80) && !inMeta) {
        if (byte == SysExEnd) {
            storeByte(byte);
            sysExResult = handleSysEx();
            sysExDone = true;
        }
        current.length = 0;
        runningStatus = byte;
    } else if (current.length == 1) {
        data1 = byte;
    } else if (current.length == 2) {
        data2 = byte;
    }

    storeByte(byte);

    if (inMeta) {
        const int result = handleMeta();
        if (result == 0)
            return 0;
        inMeta = false;
        readingDelta = deltaMode;
        current.deltaTicks = 0;
        return result;
    }

    if (current.length <= 1) {
        if (!sysExDone)
            return 0;
        if (sysExResult < 0)
            return sysExResult;
        restartDelta();
        return queueResult();
    }
    return dispatchChannelMessage();
}

int CMIDIParser_base::dispatchChannelMessage()
{
    const uint8_t kind = runningStatus & 0xF0;
    const bool twoBytes = kind == 0xC0 || kind == 0xD0;
    const bool threeBytes = kind == 0x80 || kind == 0x90 || kind == 0xA0 || kind == 0xB0 || kind == 0xE0;
    if (!(twoBytes && current.length == 2) && !(threeBytes && current.length == 3))
        return 0;

    CMIDIEventRecord event = current;
    event.bytes[0] = runningStatus;
    event.bytes[1] = data1;
    event.length = 1;
    if (threeBytes) {
        event.bytes[2] = data2;
        event.length = 2;
    }
    // The next data byte starts a new message under the same status.
    current.length = 1;
    switch (kind) {
    case 0xC0: onProgramChange(event); break;
    case 0xD0: onChannelPressure(event); break;
    case 0xA0: onPolyPressure(event); break;
    case 0xB0: onControlChange(event); break;
    case 0xE0: onPitchBend(event); break;
    case 0x80: onNoteOff(event); break;
    case 0x90: onNoteOn(event); break;
    }
    restartDelta();
    return queueResult();
}

int CMIDIParser_base::handleSysEx()
{
    if (current.length > CMIDIEventRecord::BufferSize) {
        // Longer than the buffer: its tail was skipped, and a cut message means nothing to the piano.
        return 0;
    }
    if (fileMode && current.bytes[0] != SysExStart) {
        current.length -= 1;
        onSysEx(current);
        return 1;
    }
    if (fileMode) {
        const bool titleWithoutLength = current.length > 7 && current.bytes[1] == 0x00
                && current.bytes[2] == 0x00 && current.bytes[3] == 0x2A;
        if (!titleWithoutLength) {
            // The length after F0 never counts the closing F7.
            int lengthBytes = 0;
            while (1 + lengthBytes < current.length - 1) {
                const uint8_t b = current.bytes[1 + lengthBytes++];
                if (b < 0x80)
                    break;
            }
            if (lengthBytes > 0) {
                std::memmove(current.bytes + 1, current.bytes + 1 + lengthBytes, size_t(current.length - 1 - lengthBytes));
                current.length -= lengthBytes;
            }
        }
    }
    if (current.length >= 8 && std::memcmp(current.bytes, TitlePrefix, sizeof TitlePrefix) == 0
            && current.length > TitleMaxBytes)
        return -1;
    current.length -= 1;
    onSysEx(current);
    return 1;
}

int CMIDIParser_base::handleMeta()
{
    if (current.length <= 2) {
        current.metaLength = 0;
        metaLengthBytes = 0;
        return 0;
    }
    bool complete = false;
    if (readingMetaLength) {
        const uint8_t b = current.bytes[std::min(current.length, CMIDIEventRecord::BufferSize) - 1];
        current.metaLength = int32_t(uint32_t(current.metaLength) * 128u + (b & 0x7F));
        ++metaLengthBytes;
        if (b < 0x80) {
            readingMetaLength = false;
            complete = current.metaLength == 0;
        }
    } else {
        complete = int64_t(current.length) >= 2 + int64_t(metaLengthBytes) + int64_t(uint32_t(current.metaLength));
    }
    if (!complete)
        return 0;

    const int collected = current.length;
    current.length = std::min(collected, CMIDIEventRecord::BufferSize) - 1;
    onMetaEvent(current);
    int result = 9;
    switch (current.bytes[1]) {
    case 0x01:
    case 0x05:
        result = 2;
        break;
    case 0x2F:
        current.deltaTicks = 0;
        current.ticks = 0;
        current.sampleTime = 0;
        result = 3;
        break;
    case 0x51: {
        // Only a well-formed tempo is taken: three data bytes, not zero.
        const uint32_t newTempo = uint32_t(current.bytes[3]) << 16 | uint32_t(current.bytes[4]) << 8 | current.bytes[5];
        if (metaLengthBytes == 1 && current.metaLength == 3 && newTempo != 0) {
            current.tempo = newTempo;
            tempoMap.push_back(CMIDITempoEntry {newTempo, ticksToSamples(current.ticks), current.ticks});
        }
        result = 4;
        break;
    }
    }
    current.length = 0;
    current.metaLength = 0;
    metaLengthBytes = 0;
    readingMetaLength = true;
    return result;
}

void CMIDIParser_base::pushEvent(uint64_t sampleTime, CMIDIEventRecord *event)
{
    const std::unique_ptr<CMIDIEventRecord> owned(event);
    if (owned)
        pushCopy(sampleTime, *owned);
}

void CMIDIParser_base::pushCopy(uint64_t sampleTime, const CMIDIEventRecord &event)
{
    queue.emplace_back(sampleTime, nextSequence++, event);
    std::push_heap(queue.begin(), queue.end(), LaterFirst());
}

void CMIDIParser_base::popEvent(CMIDIEventRecord **out)
{
    if (queue.empty()) {
        *out = nullptr;
        return;
    }
    std::pop_heap(queue.begin(), queue.end(), LaterFirst());
    *out = queue.back().record();
    queue.pop_back();
}
