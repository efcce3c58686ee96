#include "jobs/wavlayout.h"

#include <QFile>
#include <QtEndian>

WavLayout WavLayout::read(const QString &path)
{
    WavLayout layout;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return layout;
    const QByteArray riff = file.read(12);
    if (riff.size() != 12 || !riff.startsWith("RIFF") || riff.mid(8, 4) != "WAVE")
        return layout;
    bool haveFormat = false;
    int blockAlign = 0;
    for (;;) {
        const QByteArray header = file.read(8);
        if (header.size() != 8)
            return layout;
        const quint32 size = qFromLittleEndian<quint32>(header.constData() + 4);
        const qint64 start = file.pos();
        if (header.startsWith("fmt ")) {
            const QByteArray format = file.read(16);
            if (size < 16 || format.size() != 16)
                return layout;
            const uchar *f = reinterpret_cast<const uchar *>(format.constData());
            layout.formatTag = qFromLittleEndian<quint16>(f);
            layout.channels = qFromLittleEndian<quint16>(f + 2);
            layout.sampleRate = int(qFromLittleEndian<quint32>(f + 4));
            blockAlign = qFromLittleEndian<quint16>(f + 12);
            layout.bitsPerSample = qFromLittleEndian<quint16>(f + 14);
            haveFormat = true;
        } else if (header.startsWith("data")) {
            if (!haveFormat || blockAlign <= 0)
                return layout;
            const qint64 present = qMax<qint64>(0, file.size() - start);
            layout.frames = qMin<qint64>(size, present) / blockAlign;
            layout.valid = true;
            return layout;
        }
        if (!file.seek(start + qint64(size) + (size & 1)))
            return layout;
    }
}

bool WavLayout::sameAudioAs(const WavLayout &other) const
{
    // The extensible form carries the same integer PCM; writers differ in which tag they choose.
    auto pcm = [](int tag) { return tag == 1 || tag == 0xFFFE; };
    return valid && other.valid && pcm(formatTag) && pcm(other.formatTag) && channels == other.channels
        && sampleRate == other.sampleRate && bitsPerSample == other.bitsPerSample && frames == other.frames;
}
