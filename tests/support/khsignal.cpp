/*
 * Decodes the signal WAVs. readSignalWav splits the 16-bit stereo data after a 44-byte header into
 * left and right samples. khPulses cuts the right channel into runs at ±3800, and khMessages reads
 * those runs as bytes and groups the bytes into MIDI-style messages by status byte.
 */
#include "tests/support/khsignal.h"

#include <QFile>

#include <cstdlib>

namespace fixture {

SignalWav readSignalWav(const QString &path)
{
    SignalWav wav;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return wav;
    const QByteArray data = file.readAll();
    if (data.size() < 44)
        return wav;
    wav.ok = true;
    wav.header = data.left(44);
    // A frame is two 16-bit samples, left then right, so 4 bytes: a 50-byte file gives one frame,
    // and its 2 trailing bytes are dropped.
    const int frames = (data.size() - 44) / 4;
    const auto *samples = reinterpret_cast<const qint16 *>(data.constData() + 44);
    wav.left.reserve(frames);
    wav.right.reserve(frames);
    for (int i = 0; i < frames; ++i) {
        wav.left << samples[2 * i];
        wav.right << samples[2 * i + 1];
    }
    return wav;
}

QList<KhPulse> khPulses(const QVector<qint16> &right, int from)
{
    QList<KhPulse> pulses;
    int i = from;
    // A run ends where the level changes. For example, 5 samples at 3800 and then 11 at -3800 give
    // {from, 5, 3800} and {from+5, 11, -3800}.
    while (i < right.size() && (right[i] == 3800 || right[i] == -3800)) {
        const int start = i;
        while (i < right.size() && right[i] == right[start])
            ++i;
        pulses << KhPulse {start, i - start, right[start]};
    }
    return pulses;
}

QStringList khMessages(const QVector<qint16> &right, int from)
{
    QStringList messages;
    const QList<KhPulse> pulses = khPulses(right, from);
    QByteArray message;
    int messageEnd = -1;
    quint8 status = 0;
    int dataLeft = 0;
    auto close = [&] {
        if (!message.isEmpty())
            messages << QString::fromLatin1(message.toHex()) + QLatin1Char('@') + QString::number(messageEnd);
        message.clear();
    };
    // Statuses 0xC0 to 0xDF take one data byte; all others take two.
    auto dataBytes = [](quint8 status) { return (status & 0xE0) == 0xC0 ? 1 : 2; };

    for (int p = 0; p < pulses.size();) {
        // A length-5 pulse starts a byte, and any other pulse found here counts as idle.
        if (pulses[p].length != 5) {
            close(); // an idle pulse
            ++p;
            continue;
        }
        if (p + 8 >= pulses.size())
            break;
        quint8 byte = 0;
        for (int bit = 1; bit <= 8; ++bit) {
            const int length = pulses[p + bit].length;
            if (length != 5 && length != 11)
                return messages;
            // Bits come most significant first, 5 samples for a 1 and 11 for a 0: lengths
            // 5,11,11,5,11,11,11,11 give 0x90. Any other length returns only the messages closed
            // so far.
            byte = quint8(byte << 1 | (length == 5 ? 1 : 0));
        }
        messageEnd = pulses[p + 8].start + pulses[p + 8].length;
        p += 9;

        if (message.isEmpty()) {
            if (byte & 0x80) {
                status = byte;
                dataLeft = dataBytes(byte); // for FF: its type and length
                message += char(byte);
                continue;
            }
            // A data byte with no status before it reuses the last status: after 0x90, the bytes
            // 3C 00 close as "3c00".
            dataLeft = dataBytes(status); // running status
        }
        message += char(byte);
        if (status == 0xF0) {
            if (byte == 0xF7)
                close();
            continue;
        }
        // For FF the third byte is the length, so FF 2F 00 sets data left to 1 and closes right
        // after the 00.
        if (status == 0xFF && message.size() == 3)
            dataLeft = byte + 1;
        if (--dataLeft == 0)
            close();
    }
    close();
    return messages;
}

QVector<qint16> noiseSeries(int count)
{
    // The generator is reseeded on every call, so the series is always the same; later rand()
    // calls in the process continue from it.
    srand(1);
    QVector<qint16> series;
    series.reserve(count);
    for (int i = 0; i < count; ++i)
        series << qint16(rand() % 3 - 1);
    return series;
}

} // namespace fixture
