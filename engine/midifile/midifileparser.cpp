#include "engine/midifile/midifileparser.h"

#include <cstdio>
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
    m_tracks.clear();
    m_title.clear();
    try {
        readHeader();
        m_tracks = getTrackData();
    } catch (const Error_t &error) {
        m_file.close();
        return error.code;
    } catch (...) {
        m_file.close();
        return 4;
    }
    findTitle();
    return 0;
}

int CMidiFileParser::emitTracks()
{
    m_trackTicks = 0;
    m_trackIndex = 0;
    m_runningStatus = 0;
    CMidiTrackList tracks;
    try {
        tracks = getTrackData();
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

void CMidiFileParser::readHeader()
{
    if (!m_file.open(QIODevice::ReadOnly))
        throw Error_t{1};
    const QByteArray magic = m_file.read(4);
    if (magic.size() < 4)
        throw Error_t{4};
    if (magic != "MThd")
        throw Error_t{5};
    const quint32 length = readBigEndian(4, 4);
    if (length < 6)
        throw Error_t{5};
    // The length comes from the file: one it cannot hold is header data cut short, not a reason
    // to allocate gigabytes or to overflow the track offset.
    if (qint64(length) > bytesLeft() || length > quint32(std::numeric_limits<int>::max() - 8))
        throw Error_t{5};
    QByteArray header;
    if (!readBytes(header, length))
        throw Error_t{5};

    auto word = [&header](int index) {
        return int(quint8(header[2 * index])) << 8 | int(quint8(header[2 * index + 1]));
    };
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
    m_file.close();
}

CMidiTrackList CMidiFileParser::getTrackData()
{
    try {
        if (!m_file.open(QIODevice::ReadOnly))
            throw Error_t{1};
        if (!m_file.seek(m_trackDataOffset))
            throw Error_t{3};
        CMidiTrackList tracks;
        for (;;) {
            const QByteArray id = m_file.read(4);
            if (id.isEmpty())
                break;
            if (id.size() < 4)
                throw Error_t{6};
            if (id != "MTrk")
                throw Error_t{9};
            const quint32 length = readBigEndian(4, 7);
            // The events are read up to their End of Track, not bounded by this length; it only
            // has to be skippable.
            const qint64 start = m_file.pos();
            if (!m_file.seek(start + length) || !m_file.seek(start))
                throw Error_t{10};
            tracks.append(readTrack());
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

QList<CMidiTrackEvent> CMidiFileParser::readTrack()
{
    QList<CMidiTrackEvent> events;
    m_trackTicks = 0;
    while (!m_file.atEnd() && !streamFailed()) {
        const CMidiTrackEvent event = readEvent();
        if (event.type() == CMidiTrackEvent::Message || event.type() == CMidiTrackEvent::SysEx
            || event.type() == CMidiTrackEvent::Meta)
            events.append(event);
        if (event.isEndOfTrack()) {
            ++m_trackIndex;
            break;
        }
    }
    return events;
}

CMidiTrackEvent CMidiFileParser::readEvent()
{
    CMidiTrackEvent event;
    event.setType(CMidiTrackEvent::Incomplete);
    if (streamFailed())
        return event;
    const quint32 delta = readVarNum();
    m_trackTicks += delta;
    event.setDeltaTime(int(delta));
    event.setTime(m_trackTicks);
    event.setTrack(m_trackIndex);

    quint8 status;
    if (!readByte(status))
        return event;
    QByteArray &data = event.data();

    if (status < 0x80) {
        // A data byte where a status byte was due: the previous channel message repeats. After a
        // SysEx or meta event there is nothing to repeat and the byte is dropped.
        const quint8 running = m_runningStatus;
        if (running >= 0x80 && running < 0xF0) {
            data.append(char(running)).append(char(status));
            if (dataBytesAfter(running) == 1 || readBytes(data, 1))
                event.setType(CMidiTrackEvent::Message);
        }
        return event;
    }

    m_runningStatus = status;
    data.append(char(status));
    if (status == 0xF0 || status == 0xF7) {
        const quint32 length = readVarNum();
        if (qint64(length) > bytesLeft())
            throw Error_t{4};
        if (readBytes(data, length))
            event.setType(CMidiTrackEvent::SysEx);
    } else if (status == 0xFF) {
        quint8 metaType;
        if (!readByte(metaType) || metaType >= 0x80)
            return event;
        data.append(char(metaType));
        const quint32 length = readVarNum();
        if (qint64(length) > bytesLeft())
            throw Error_t{4};
        if (readBytes(data, length))
            event.setType(CMidiTrackEvent::Meta);
    } else if (readBytes(data, dataBytesAfter(status))) {
        event.setType(CMidiTrackEvent::Message);
    }
    return event;
}

quint32 CMidiFileParser::readVarNum()
{
    auto fail = [] {
        std::printf("throwing Error_t from readVarNum()\n");
        return Error_t{2};
    };
    if (m_file.atEnd() || streamFailed())
        throw fail();
    // At most four bytes (28 bits): a longer number is garbage, and would overflow the int that
    // holds delta times and lengths.
    quint32 value = 0;
    for (int count = 1;; ++count) {
        quint8 byte;
        if (!readByte(byte))
            break;
        value = (value << 7) | (byte & 0x7F);
        if (byte < 0x80)
            break;
        if (count == 4)
            throw fail();
    }
    return value;
}

quint32 CMidiFileParser::readBigEndian(int size, int failureCode)
{
    const QByteArray bytes = m_file.read(size);
    if (bytes.size() < size)
        throw Error_t{failureCode};
    quint32 value = 0;
    for (char byte : bytes)
        value = (value << 8) | quint8(byte);
    return value;
}

bool CMidiFileParser::readByte(quint8 &byte)
{
    char c;
    if (!m_file.getChar(&c))
        return false;
    byte = quint8(c);
    return true;
}

bool CMidiFileParser::readBytes(QByteArray &out, qint64 count)
{
    if (count == 0)
        return true;
    const QByteArray bytes = m_file.read(count);
    out.append(bytes);
    return bytes.size() == count;
}

bool CMidiFileParser::streamFailed() const
{
    return m_file.error() != QFileDevice::NoError;
}

qint64 CMidiFileParser::bytesLeft() const
{
    return m_file.size() - m_file.pos();
}

void CMidiFileParser::findTitle()
{
    m_title.clear();
    if (m_tracks.isEmpty())
        return;
    for (const CMidiTrackEvent &event : m_tracks.first()) {
        const QByteArray &data = event.data();
        if (data.size() >= 2 && quint8(data[0]) == 0xFF && quint8(data[1]) == 0x03) {
            QByteArray text = data.mid(2);
            const int zero = text.indexOf('\0');
            if (zero >= 0)
                text.truncate(zero);
            m_title = QString::fromLatin1(text);
        }
    }
}
