/*
 * Writes interleaved signed 16-bit frames as WAV or AIFF: open() truncates the file and writes a
 * header counting no data, write() converts each block to the container's byte order and appends
 * it while m_dataBytes keeps the running total, and finish() writes header() again over the start.
 * Both headers have a fixed length, so the second exactly covers the first.
 */
#include "engine/quicktime/pcmfilewriter.h"

#include <QtEndian>

#include "engine/audio/wavheader.h"

namespace {

// The AIFF size fields are 32-bit; the header must still fit beside the data.
const quint64 MaxAiffDataBytes = 0xFFFFFFFFu - 64;

template <typename T>
void appendBE(QByteArray &out, T value)
{
    char bytes[sizeof(T)];
    qToBigEndian(value, bytes);
    out.append(bytes, sizeof bytes);
}

void appendBE32(QByteArray &out, quint32 value) { appendBE(out, value); }
void appendBE16(QByteArray &out, quint16 value) { appendBE(out, value); }

// AIFF keeps its sample rate as an 80-bit extended float: a 15-bit biased exponent, then a 64-bit
// mantissa with an explicit leading one.
void appendExtended(QByteArray &out, quint32 rate)
{
    // Shifts until the top bit is the mantissa's explicit one: 44100 (0xAC44) takes 16 shifts,
    // giving exponent 16383 + 31 - 16 = 16398 (0x400E) and mantissa 0xAC440000 then zeros. A rate
    // of 0 writes ten zero bytes.
    int exponent = 16383 + 31;
    while (rate && !(rate & 0x80000000u)) {
        rate <<= 1;
        --exponent;
    }
    appendBE16(out, rate ? quint16(exponent) : 0);
    appendBE32(out, rate);
    appendBE32(out, 0);
}

} // namespace

PcmFileWriter::PcmFileWriter(Container container, int sampleRate, int channels)
    : m_container(container)
    , m_sampleRate(sampleRate)
    , m_channels(channels)
{
}

bool PcmFileWriter::open(const QString &path)
{
    m_file.setFileName(path);
    m_dataBytes = 0;
    return m_file.open(QIODevice::WriteOnly | QIODevice::Truncate) && m_file.write(header()) == header().size();
}

bool PcmFileWriter::write(const qint16 *frames, int count)
{
    const qsizetype samples = qsizetype(count) * m_channels;
    const qsizetype bytes = samples * 2;
    const quint64 total = quint64(m_dataBytes) + quint64(bytes);
    // A block that would take the data past the container's size limit is refused before anything
    // is written, so the file keeps only whole blocks.
    if (count < 0 || (m_container == Wav ? !wavDataFits(total) : total > MaxAiffDataBytes))
        return false;
    m_buffer.resize(bytes);
    if (m_container == Wav)
        qToLittleEndian<qint16>(frames, samples, m_buffer.data());
    else
        qToBigEndian<qint16>(frames, samples, m_buffer.data());
    if (m_file.write(m_buffer) != bytes)
        return false;
    m_dataBytes += quint32(bytes);
    return true;
}

bool PcmFileWriter::finish()
{
    const QByteArray completed = header();
    const bool ok = m_file.seek(0) && m_file.write(completed) == completed.size() && m_file.flush();
    m_file.close();
    return ok && m_file.error() == QFileDevice::NoError;
}

QByteArray PcmFileWriter::header() const
{
    if (m_container == Wav) {
        unsigned char wav[WavHeaderBytes];
        wavHeaderFor(wav, pcmFormatBlock(m_channels, m_sampleRate, 2, 16), m_dataBytes);
        return QByteArray(reinterpret_cast<const char *>(wav), sizeof wav);
    }
    const quint16 blockAlign = quint16(2 * m_channels);
    QByteArray out;
    out.append("FORM");
    // The FORM size counts 4 for the AIFF id, 26 for the whole COMM chunk and 16 for the SSND
    // header with its offset and block size, plus the data.
    appendBE32(out, 4 + 26 + 16 + m_dataBytes);
    out.append("AIFFCOMM");
    appendBE32(out, 18);
    appendBE16(out, quint16(m_channels));
    appendBE32(out, m_dataBytes / blockAlign);
    appendBE16(out, 16);
    appendExtended(out, quint32(m_sampleRate));
    out.append("SSND");
    appendBE32(out, 8 + m_dataBytes);
    appendBE32(out, 0); // offset
    appendBE32(out, 0); // block size
    return out;
}
