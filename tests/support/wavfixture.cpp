/*
 * Assembles RIFF WAVE files byte by byte for tests. Every integer field goes through appendLittle,
 * and wavChunk frames any data. wavFile puts the RIFF header over whatever chunks it gets, in the
 * order given, so unusual or broken layouts are as easy to write as plain ones; pcm16, samples16
 * and the little*At readers turn samples and header fields into bytes and back.
 */
#include "tests/support/wavfixture.h"

namespace fixture {

// Writes only the low `size` bytes of value, lowest first: 0x0102 with size 2 gives the bytes 02
// 01.
static void appendLittle(QByteArray &out, quint32 value, int size)
{
    for (int i = 0; i < size; ++i)
        out += char((value >> (8 * i)) & 0xFF);
}

QByteArray wavChunk(const QByteArray &identifier, const QByteArray &data)
{
    QByteArray out = identifier.left(4).leftJustified(4, ' ');
    appendLittle(out, quint32(data.size()), 4);
    out += data;
    // The size field excludes the pad byte: 3 data bytes give size 3 but 4 bytes written.
    if (data.size() % 2)
        out += '\0';
    return out;
}

QByteArray wavFormatChunk(const WavFormat &format, int extraBytes)
{
    QByteArray data;
    appendLittle(data, format.formatTag, 2);
    appendLittle(data, format.channels, 2);
    appendLittle(data, format.sampleRate, 4);
    // Byte rate: 44100 Hz stereo 16-bit gives 44100 × 4 = 176400.
    appendLittle(data, format.sampleRate * format.blockAlign(), 4);
    appendLittle(data, format.blockAlign(), 2);
    appendLittle(data, format.bitsPerSample, 2);
    data += QByteArray(extraBytes, '\0');
    return wavChunk("fmt ", data);
}

QByteArray wavFile(const QList<QByteArray> &chunks)
{
    QByteArray body("WAVE");
    for (const QByteArray &chunk : chunks)
        body += chunk;
    QByteArray out("RIFF");
    // Counts "WAVE" and all chunks, not the 8 bytes of "RIFF" and this field.
    appendLittle(out, quint32(body.size()), 4);
    return out + body;
}

QByteArray wavFile(const WavFormat &format, const QByteArray &samples)
{
    return wavFile({wavFormatChunk(format), wavChunk("data", samples)});
}

QByteArray pcm16(const QVector<qint16> &samples)
{
    QByteArray out;
    for (qint16 sample : samples)
        appendLittle(out, quint16(sample), 2);
    return out;
}

QVector<qint16> samples16(const QByteArray &bytes)
{
    QVector<qint16> out;
    // A trailing odd byte cannot make a sample and is dropped.
    for (int i = 0; i + 1 < bytes.size(); i += 2)
        out << qint16(little16At(bytes, i));
    return out;
}

quint16 little16At(const QByteArray &bytes, int offset)
{
    return quint16(quint8(bytes.at(offset)) | (quint8(bytes.at(offset + 1)) << 8));
}

quint32 little32At(const QByteArray &bytes, int offset)
{
    return quint32(little16At(bytes, offset)) | (quint32(little16At(bytes, offset + 2)) << 16);
}

} // namespace fixture
