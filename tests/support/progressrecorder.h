#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

// Records what an object of the progress protocol emits (newProgressRange, newProgressText,
// newProgressValue), in the order it arrives, with the thread each signal was delivered in.
//
//     fixture::ProgressRecorder progress;
//     progress.listen(&client);
//     client.downloadFile(url, path);
//     QCOMPARE(fixture::downloadProgressFault(progress.events, "a.bin", 5), QString());
namespace fixture {

struct ProgressEvent
{
    enum Kind { Range, Text, Value };
    Kind kind;
    int value;   // the value, or the range's minimum
    int maximum; // the range's maximum
    QString text;
    QThread *thread;
};

class ProgressRecorder
{
public:
    template<class Sender>
    void listen(Sender *sender)
    {
        QObject::connect(sender, &Sender::newProgressRange, &receiver, [this](int min, int max) {
            events.append({ProgressEvent::Range, min, max, QString(), QThread::currentThread()});
        });
        QObject::connect(sender, &Sender::newProgressText, &receiver, [this](const QString &text) {
            events.append({ProgressEvent::Text, 0, 0, text, QThread::currentThread()});
        });
        QObject::connect(sender, &Sender::newProgressValue, &receiver, [this](int value) {
            events.append({ProgressEvent::Value, value, 0, QString(), QThread::currentThread()});
        });
    }

    QStringList texts() const;
    QList<int> values() const;
    // Every text and every number emitted, one line each, for searching what was shown.
    QString everything() const;

    QList<ProgressEvent> events;

private:
    QObject receiver;
};

// What is wrong with the progress of one whole download of a file of `size` bytes, or an empty
// string: "Downloading NAME ..." and 0 first, then for every report its value and its text
// "Downloading NAME ... VALUE of TOTAL bytes (RATE KB/s)", values rising to `size`, each text in a
// field of 80 characters; one range (0, size) right before the first report that knows the size,
// none for a file of 0 bytes.
QString downloadProgressFault(const QList<ProgressEvent> &events, const QString &fileName, qint64 size);

} // namespace fixture
