#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVector>

// Reads the signal WAVs the converter writes and decodes the KH piano-data signal of their right
// channel back into bytes, so tests can state what the piano receives and when.
namespace fixture {

struct SignalWav
{
    bool ok = false;       // a 44-byte header was there
    QByteArray header;
    QVector<qint16> left;
    QVector<qint16> right;
};
SignalWav readSignalWav(const QString &path);

// Runs of equal samples at +-3800 from frame `from` on, up to the first sample that is not part of
// the signal.
struct KhPulse
{
    int start;
    int length;
    int level;
};
QList<KhPulse> khPulses(const QVector<qint16> &right, int from = 0);

// The messages sent after the preroll, each as "hex@end frame", the end frame being one past its
// last sample ("903c64@9180", "3c00@..." under running status). Messages are told apart by idle
// pulses and by their status and length, so events sent back to back stay apart. The end marker's
// lead byte has no start pulse and looks like idle pulses, so the marker reads "ff2f00".
QStringList khMessages(const QVector<qint16> &right, int from = 3300);

// What rand() % 3 - 1 gives for the first `count` frames after srand(1).
QVector<qint16> noiseSeries(int count);

} // namespace fixture
