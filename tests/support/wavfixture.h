#pragma once

#include <QByteArray>
#include <QList>
#include <QVector>

// Writes WAV files for tests, chunk by chunk, so a test can state any chunk order, odd chunk sizes,
// a long "fmt " chunk or chunks after "data". Together with writeFile() of smfbuilder.h:
//
//     fixture::writeFile(path, fixture::wavFile({fixture::wavFormatChunk(fixture::WavFormat(2)),
//                                                fixture::wavChunk("data", fixture::pcm16({1, -1})),
//                                                fixture::wavChunk("LIST", "INFOjunk")}));
namespace fixture {

struct WavFormat
{
    explicit WavFormat(quint16 channels = 2, quint32 sampleRate = 44100, quint16 bitsPerSample = 16)
        : channels(channels), sampleRate(sampleRate), bitsPerSample(bitsPerSample)
    {
    }

    quint16 formatTag = 1;
    quint16 channels;
    quint32 sampleRate;
    quint16 bitsPerSample;

    quint16 blockAlign() const { return quint16(channels * ((bitsPerSample + 7) / 8)); }
};

// One chunk: identifier, 32-bit size, the data and a pad byte when the size is odd.
QByteArray wavChunk(const QByteArray &identifier, const QByteArray &data);
// A "fmt " chunk of 16 bytes plus extraBytes bytes (an 18- or 40-byte chunk has 2 or 24).
QByteArray wavFormatChunk(const WavFormat &format, int extraBytes = 0);
// "RIFF", the size of what follows, "WAVE", then the chunks in the order given.
QByteArray wavFile(const QList<QByteArray> &chunks);
// The plain file: "fmt " then "data" with the samples.
QByteArray wavFile(const WavFormat &format, const QByteArray &samples);

// Little-endian 16-bit samples, and back.
QByteArray pcm16(const QVector<qint16> &samples);
QVector<qint16> samples16(const QByteArray &bytes);

// Little-endian fields of a written file, for checking headers.
quint16 little16At(const QByteArray &bytes, int offset);
quint32 little32At(const QByteArray &bytes, int offset);

} // namespace fixture
