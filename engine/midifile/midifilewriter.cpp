#include "engine/midifile/midifilewriter.h"

namespace {

// Four bytes of seven bits.
constexpr quint32 MaxVarNum = 0x0FFFFFFF;

} // namespace

CMidiFileWriter::CMidiFileWriter(const QString &fileName)
    : m_fileName(fileName)
{
}

CMidiFileWriter::~CMidiFileWriter()
{
    m_file.close();
}

int CMidiFileWriter::write(const CMidiTrackList &tracks)
{
    try {
        openFile();
    } catch (const Error_t &error) {
        return error.code;
    }
    int code = 0;
    try {
        writeRaw("MThd", 3);
        writeLong(6);
        writeShort(tracks.size() == 1 ? 0 : 1);
        writeShort(quint16(tracks.size()));
        writeShort(divisionWord());
        for (const QList<CMidiTrackEvent> &track : tracks)
            writeTrack(track);
        // The bytes sit in the stream's buffer until here: a full disk shows up only now.
        if (!m_file.flush())
            throw Error_t{3};
    } catch (const Error_t &error) {
        code = error.code;
    } catch (...) {
        code = 3;
    }
    m_file.close();
    if (code == 0 && m_file.error() != QFileDevice::NoError)
        code = 3;
    return code;
}

void CMidiFileWriter::openFile()
{
    m_file.close();
    m_file.setFileName(m_fileName);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Error_t{1};
}

void CMidiFileWriter::writeTrack(const QList<CMidiTrackEvent> &track)
{
    writeRaw("MTrk", 4);
    const qint64 lengthAt = m_file.pos();
    writeLong(0);
    for (const CMidiTrackEvent &event : track) {
        if (m_file.error() != QFileDevice::NoError)
            throw Error_t{4};
        // A Standard MIDI file's numbers have at most four bytes; a longer gap (days of song at
        // usual divisions, or a negative one) would be a file no reader takes.
        if (quint32(event.deltaTime()) > MaxVarNum)
            throw Error_t{3};
        writeVarNum(quint32(event.deltaTime()));
        writeEvent(event);
    }
    // The length is known only once the events are out; go back and fill it in.
    const qint64 end = m_file.pos();
    if (!m_file.seek(lengthAt))
        throw Error_t{3};
    writeLong(quint32(end - lengthAt - 4));
    if (!m_file.seek(end))
        throw Error_t{3};
}

void CMidiFileWriter::writeEvent(const CMidiTrackEvent &event)
{
    const QByteArray &data = event.data();
    // SysEx and meta events are held without their length field; it goes back in after the
    // status (SysEx) or the type byte (meta).
    int head = 0;
    if (event.type() == CMidiTrackEvent::SysEx)
        head = 1;
    else if (event.type() == CMidiTrackEvent::Meta)
        head = 2;
    if (head == 0) {
        writeRaw(data, 5);
        return;
    }
    writeRaw(data.left(head), 5);
    const QByteArray rest = data.mid(head);
    writeVarNum(quint32(rest.size()));
    writeRaw(rest, 5);
}

void CMidiFileWriter::writeShort(quint16 value)
{
    writeBigEndian(value, 2);
}

void CMidiFileWriter::writeLong(quint32 value)
{
    writeBigEndian(value, 4);
}

void CMidiFileWriter::writeBigEndian(quint32 value, int size)
{
    QByteArray bytes;
    for (int shift = (size - 1) * 8; shift >= 0; shift -= 8)
        bytes.append(char((value >> shift) & 0xFF));
    writeRaw(bytes, 3);
}

void CMidiFileWriter::writeVarNum(quint32 value)
{
    if (m_file.error() != QFileDevice::NoError)
        throw Error_t{3};
    QByteArray bytes(1, char(value & 0x7F));
    for (value >>= 7; value; value >>= 7)
        bytes.prepend(char((value & 0x7F) | 0x80));
    writeRaw(bytes, 3);
}

void CMidiFileWriter::writeRaw(const QByteArray &bytes, int failureCode)
{
    if (m_file.write(bytes) != bytes.size())
        throw Error_t{failureCode};
}

quint16 CMidiFileWriter::divisionWord() const
{
    if (m_smpte == 0)
        return quint16(m_division & 0x7FFF);
    return quint16(0x8000 | (m_smpteFormat & 0x7F) << 8 | (m_division & 0xFF));
}
