#include "engine/midifile/midifileparser.h"

#include <cstdio>
#include <cstring>
#include <limits>

namespace {

// The number of data bytes that follow a channel or system common status byte; SysEx (F0, F7) and
// meta (FF) events carry their own length and are read apart.
int dataBytesAfter(quint8 status)
{
    if ((status >= 0x80 && status <= 0xBF) || (status >= 0xE0 && status <= 0xEF) || status == 0xF2)
        return 2;
    if ((status >= 0xC0 && status <= 0xDF) || status == 0xF1 || status == 0xF3)
        return 1;
    return 0;
}

} // namespace

// The file's bytes with a read position, answering as a buffered stream on the file would: a
// read at the end gives what is left, and a position may lie past the end, as a file's seek
// allows. A song file is read whole, in one call, so that a reading costs no call per byte; a file
// too large for that is mapped instead (unmapping costs the machine more than reading a small
// file does).
class CMidiFileParser::Bytes
{
public:
    bool open(QFile &file)
    {
        const qint64 largestRead = 16 * 1024 * 1024;
        if (!file.open(QIODevice::ReadOnly))
            return false;
        m_size = file.size();
        if (m_size > largestRead)
            m_data = file.map(0, m_size);
        if (!m_data) {
            m_copy = file.readAll();
            m_data = reinterpret_cast<const uchar *>(m_copy.constData());
            m_size = m_copy.size();
        }
        return true;
    }

    bool atEnd() const { return m_pos >= m_size; }
    qint64 left() const { return m_size - m_pos; }
    qint64 pos() const { return m_pos; }
    bool seek(qint64 to)
    {
        if (to < 0)
            return false;
        m_pos = to;
        return true;
    }

    bool getByte(quint8 &byte)
    {
        if (atEnd())
            return false;
        byte = m_data[m_pos++];
        return true;
    }

    // Up to count bytes from the position on, and the position moved past them; *read tells how
    // many there were.
    const uchar *take(qint64 count, qint64 *read)
    {
        const qint64 available = qMax<qint64>(0, left());
        *read = qMin(count, available);
        const uchar *start = m_data + (available > 0 ? m_pos : 0);
        m_pos += *read;
        return start;
    }

private:
    const uchar *m_data = nullptr;
    qint64 m_size = 0;
    qint64 m_pos = 0;
    QByteArray m_copy;
};

// One event as it lies in the file: its status byte and the bytes read with it (for a meta event
// FF and its type), then the data of a SysEx or meta event in place. Nothing is copied until a
// caller keeps the event.
struct CMidiFileParser::RawEvent
{
    int type = CMidiTrackEvent::Incomplete;
    quint32 deltaTime = 0;
    qint64 time = 0;
    int track = 0;
    uchar head[3] = {};
    int headSize = 0;
    const uchar *body = nullptr;
    qint64 bodySize = 0;

    bool isMeta(quint8 metaType) const { return type == CMidiTrackEvent::Meta && headSize == 2 && head[1] == metaType; }
    bool isEndOfTrack() const { return isMeta(0x2F) && bodySize == 0; }

    // The text of a Track Name (or any text event) up to its first zero byte.
    QString text() const
    {
        const char *start = reinterpret_cast<const char *>(body);
        const void *zero = bodySize > 0 ? std::memchr(start, 0, size_t(bodySize)) : nullptr;
        return QString::fromLatin1(start, zero ? int(static_cast<const char *>(zero) - start) : int(bodySize));
    }

    CMidiTrackEvent event() const
    {
        CMidiTrackEvent made;
        QByteArray &data = made.data();
        data.reserve(int(headSize + bodySize));
        data.append(reinterpret_cast<const char *>(head), headSize);
        if (bodySize > 0)
            data.append(reinterpret_cast<const char *>(body), bodySize);
        made.setDeltaTime(int(deltaTime));
        made.setTime(time);
        made.setTrack(track);
        made.setType(type);
        return made;
    }
};

CMidiFileParser::CMidiFileParser(const QString &fileName)
    : m_fileName(fileName)
{
    m_file.setFileName(fileName);
}

CMidiFileParser::~CMidiFileParser()
{
    m_file.close();
}

int CMidiFileParser::parse()
{
    return read(true);
}

int CMidiFileParser::readTitle()
{
    return read(false);
}

int CMidiFileParser::read(bool keepTracks)
{
    m_tracks.clear();
    m_title.clear();
    QString title;
    try {
        Bytes in;
        readHeader(in);
        // Without the tracks every event is still walked, since a track ends at its End of Track
        // and not at its chunk's length, and a failure anywhere leaves the title empty.
        CMidiTrackList tracks = getTrackData(in, [&title, keepTracks](int track, const RawEvent &event) {
            if (track == 0 && event.isMeta(0x03))
                title = event.text();
            return keepTracks;
        });
        if (keepTracks)
            m_tracks = std::move(tracks);
    } catch (const Error_t &error) {
        m_file.close();
        return error.code;
    } catch (...) {
        m_file.close();
        return 4;
    }
    m_title = title;
    return 0;
}

int CMidiFileParser::emitTracks()
{
    m_trackTicks = 0;
    m_trackIndex = 0;
    m_runningStatus = 0;
    CMidiTrackList tracks;
    try {
        Bytes in;
        if (!in.open(m_file))
            throw Error_t { 1 };
        tracks = getTrackData(in, [](int, const RawEvent &) { return true; });
    } catch (const Error_t &error) {
        return error.code;
    } catch (...) {
        return 4;
    }
    for (int i = 0; i < tracks.size(); ++i) {
        emit startOfTrack();
        std::printf("[events (%d): %d]\n", i, int(tracks[i].size()));
        for (const CMidiTrackEvent &event : tracks[i]) {
            switch (event.type()) {
            case CMidiTrackEvent::SysEx:
                emit newSysExEvent(event);
                break;
            case CMidiTrackEvent::Meta:
                emit newMetaEvent(event);
                break;
            case CMidiTrackEvent::Message:
                emit newMidiEvent(event);
                break;
            default:
                break;
            }
        }
        emit endOfTrack();
    }
    return 0;
}

void CMidiFileParser::printEvent(CMidiTrackEvent trackEvent)
{
    std::printf("%-10d %-10lld", trackEvent.deltaTime(), static_cast<long long>(trackEvent.time()));
    for (char byte : trackEvent.data())
        std::printf(" %02hhX", static_cast<unsigned char>(byte));
    std::printf("\n");
}

void CMidiFileParser::readHeader(Bytes &in)
{
    if (!in.open(m_file))
        throw Error_t{1};
    qint64 got;
    const uchar *magic = in.take(4, &got);
    if (got < 4)
        throw Error_t{4};
    if (std::memcmp(magic, "MThd", 4) != 0)
        throw Error_t{5};
    const quint32 length = readBigEndian(in, 4, 4);
    if (length < 6)
        throw Error_t{5};
    // The length comes from the file: one it cannot hold is header data cut short, not a reason
    // to overflow the track offset.
    if (qint64(length) > in.left() || length > quint32(std::numeric_limits<int>::max() - 8))
        throw Error_t{5};
    const uchar *header = in.take(length, &got);

    auto word = [header](int index) { return int(header[2 * index]) << 8 | int(header[2 * index + 1]); };
    const int format = word(0);
    const int trackCount = word(1);
    const int division = word(2);
    if (format > 2 || (format == 0 && trackCount != 1))
        throw Error_t{4};
    m_format = format;
    m_trackCount = trackCount;
    m_smpte = division & 0x8000;
    if (m_smpte == 0) {
        m_division = division & 0x7FFF;
    } else {
        m_smpteFormat = division >> 8;
        m_division = division & 0xFF;
    }

    m_trackTicks = 0;
    m_trackIndex = 0;
    m_runningStatus = 0;
    m_trackDataOffset = 8 + int(length);
}

template <typename Keep> CMidiTrackList CMidiFileParser::getTrackData(Bytes &in, const Keep &keep)
{
    try {
        if (!in.seek(m_trackDataOffset))
            throw Error_t{3};
        CMidiTrackList tracks;
        for (int chunk = 0;; ++chunk) {
            qint64 got;
            const uchar *id = in.take(4, &got);
            if (got == 0)
                break;
            if (got < 4)
                throw Error_t{6};
            if (std::memcmp(id, "MTrk", 4) != 0)
                throw Error_t{9};
            const quint32 length = readBigEndian(in, 4, 7);
            // The events are read up to their End of Track, not bounded by this length; it only
            // has to be skippable.
            const qint64 start = in.pos();
            if (!in.seek(start + length) || !in.seek(start))
                throw Error_t{10};
            tracks.append(readTrack(in, [&](const RawEvent &event) { return keep(chunk, event); }));
        }
        m_file.close();
        return tracks;
    } catch (const Error_t &) {
        std::printf("throwing Error_t from getTrackData()\n");
        m_file.close();
        throw;
    } catch (...) {
        std::printf("throwing from getTrackData()\n");
        m_file.close();
        throw Error_t{4};
    }
}

template <typename Keep> QList<CMidiTrackEvent> CMidiFileParser::readTrack(Bytes &in, const Keep &keep)
{
    QList<CMidiTrackEvent> events;
    m_trackTicks = 0;
    while (!in.atEnd()) {
        const RawEvent event = readEvent(in);
        if ((event.type == CMidiTrackEvent::Message || event.type == CMidiTrackEvent::SysEx ||
                event.type == CMidiTrackEvent::Meta) &&
            keep(event))
            events.append(event.event());
        if (event.isEndOfTrack()) {
            ++m_trackIndex;
            break;
        }
    }
    return events;
}

CMidiFileParser::RawEvent CMidiFileParser::readEvent(Bytes &in)
{
    RawEvent event;
    const quint32 delta = readVarNum(in);
    m_trackTicks += delta;
    event.deltaTime = delta;
    event.time = m_trackTicks;
    event.track = m_trackIndex;

    quint8 status;
    if (!in.getByte(status))
        return event;
    // The status byte and up to two data bytes; true when all that were due could be read.
    auto readHead = [&](quint8 first, int dataBytes) {
        event.head[0] = first;
        event.headSize = 1;
        for (int i = 0; i < dataBytes; ++i) {
            quint8 byte;
            if (!in.getByte(byte))
                return false;
            event.head[event.headSize++] = byte;
        }
        return true;
    };

    if (status < 0x80) {
        // A data byte where a status byte was due: the previous channel message repeats. After a
        // SysEx or meta event there is nothing to repeat and the byte is dropped.
        const quint8 running = m_runningStatus;
        if (running >= 0x80 && running < 0xF0) {
            event.head[0] = running;
            event.head[1] = status;
            event.headSize = 2;
            quint8 byte;
            if (dataBytesAfter(running) == 1) {
                event.type = CMidiTrackEvent::Message;
            } else if (in.getByte(byte)) {
                event.head[event.headSize++] = byte;
                event.type = CMidiTrackEvent::Message;
            }
        }
        return event;
    }

    m_runningStatus = status;
    if (status == 0xF0 || status == 0xF7 || status == 0xFF) {
        readHead(status, 0);
        if (status == 0xFF) {
            quint8 metaType;
            if (!in.getByte(metaType) || metaType >= 0x80)
                return event;
            event.head[event.headSize++] = metaType;
        }
        const quint32 length = readVarNum(in);
        if (qint64(length) > in.left())
            throw Error_t{4};
        event.body = in.take(length, &event.bodySize);
        event.type = status == 0xFF ? CMidiTrackEvent::Meta : CMidiTrackEvent::SysEx;
    } else if (readHead(status, dataBytesAfter(status))) {
        event.type = CMidiTrackEvent::Message;
    }
    return event;
}

quint32 CMidiFileParser::readVarNum(Bytes &in)
{
    auto fail = [] {
        std::printf("throwing Error_t from readVarNum()\n");
        return Error_t{2};
    };
    if (in.atEnd())
        throw fail();
    // At most four bytes (28 bits): a longer number is garbage, and would overflow the int that
    // holds delta times and lengths.
    quint32 value = 0;
    for (int count = 1;; ++count) {
        quint8 byte;
        if (!in.getByte(byte))
            break;
        value = (value << 7) | (byte & 0x7F);
        if (byte < 0x80)
            break;
        if (count == 4)
            throw fail();
    }
    return value;
}

quint32 CMidiFileParser::readBigEndian(Bytes &in, int size, int failureCode)
{
    qint64 got;
    const uchar *bytes = in.take(size, &got);
    if (got < size)
        throw Error_t{failureCode};
    quint32 value = 0;
    for (int i = 0; i < size; ++i)
        value = (value << 8) | bytes[i];
    return value;
}
