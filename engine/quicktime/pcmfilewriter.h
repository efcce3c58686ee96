#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// Writes signed 16-bit interleaved frames as a WAV (little-endian) or AIFF (big-endian) file.
// The header is written first with empty sizes and completed by finish().
class PcmFileWriter
{
public:
    enum Container { Wav, Aiff };

    PcmFileWriter(Container container, int sampleRate, int channels);

    bool open(const QString &path);
    bool write(const qint16 *frames, int count);
    bool finish();

private:
    QByteArray header() const;

    Container m_container;
    int m_sampleRate;
    int m_channels;
    QFile m_file;
    quint32 m_dataBytes = 0;
    QByteArray m_buffer;
};
