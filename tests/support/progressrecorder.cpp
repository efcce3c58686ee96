/*
 * Gives views of the recorded progress signals, and checks a recorded download against a fixed
 * form. texts and values keep only the events of one kind, in arrival order. everything prints
 * each event as its kind, value, maximum and text. downloadProgressFault walks the event list once
 * and returns the first fault it finds, or an empty string.
 */
#include "tests/support/progressrecorder.h"

#include <QRegularExpression>

namespace fixture {

QStringList ProgressRecorder::texts() const
{
    QStringList all;
    for (const ProgressEvent &event : events) {
        if (event.kind == ProgressEvent::Text)
            all << event.text;
    }
    return all;
}

QList<int> ProgressRecorder::values() const
{
    QList<int> all;
    for (const ProgressEvent &event : events) {
        if (event.kind == ProgressEvent::Value)
            all << event.value;
    }
    return all;
}

QString ProgressRecorder::everything() const
{
    QStringList lines;
    for (const ProgressEvent &event : events)
        lines << QStringLiteral("%1 %2 %3 %4").arg(event.kind).arg(event.value).arg(event.maximum).arg(event.text);
    return lines.join(QLatin1Char('\n'));
}

QString downloadProgressFault(const QList<ProgressEvent> &events, const QString &fileName, qint64 size)
{
    const QString start = QStringLiteral("Downloading %1 ...").arg(fileName);
    // At least four signals are needed: the start text, the value 0, and one value-and-text
    // report.
    if (events.size() < 4)
        return QStringLiteral("only %1 progress signals").arg(events.size());
    // leftJustified pads the text to 80 characters with spaces but does not shorten a longer one.
    if (events[0].kind != ProgressEvent::Text || events[0].text != start.leftJustified(80))
        return QStringLiteral("first signal is not the text \"%1\" in 80 characters").arg(start);
    if (events[1].kind != ProgressEvent::Value || events[1].value != 0)
        return QStringLiteral("second signal is not the value 0");

    // The file name is escaped because it may hold regex characters. The rate must have exactly
    // two decimals.
    const QRegularExpression report(QStringLiteral("^%1 (\\d+) of (\\d+) bytes \\((\\d+\\.\\d\\d) KB/s\\)$")
                                        .arg(QRegularExpression::escape(start)));
    int ranges = 0;
    int previous = 0;
    // Each pass consumes a value and a text; a range before them advances i one more. For example,
    // T V R V T V T checks the range at 2 with the report at 3 and 4, then the report at 5 and 6.
    for (int i = 2; i < events.size(); i += 2) {
        const ProgressEvent *range = nullptr;
        if (events[i].kind == ProgressEvent::Range) {
            range = &events[i];
            ++i;
            if (++ranges > 1)
                return QStringLiteral("a second range at signal %1").arg(i - 1);
        }
        if (i + 1 >= events.size() || events[i].kind != ProgressEvent::Value || events[i + 1].kind != ProgressEvent::Text)
            return QStringLiteral("signal %1 does not begin a report of a value and a text").arg(i);
        const QString &text = events[i + 1].text;
        // The padding is trimmed before matching, while the length check uses the untrimmed text.
        const QRegularExpressionMatch match = report.match(text.trimmed());
        if (text.size() < 80 || !match.hasMatch())
            return QStringLiteral("report text \"%1\" out of form").arg(text);
        if (match.captured(1).toInt() != events[i].value)
            return QStringLiteral("report text \"%1\" after the value %2").arg(text).arg(events[i].value);
        const int total = match.captured(2).toInt();
        // The one range must be (0, size) and must come right before a report whose total is size.
        if (range && (range->value != 0 || range->maximum != size || total != size))
            return QStringLiteral("range (%1, %2) before a report of %3 bytes").arg(range->value).arg(range->maximum).arg(total);
        // A report with a known total above 0 before any range is a fault. A total of 0 needs no
        // range.
        if (!range && total > 0 && ranges == 0)
            return QStringLiteral("no range before the first report that knows the size");
        // Values may repeat but never go down.
        if (events[i].value < previous)
            return QStringLiteral("value %1 after %2").arg(events[i].value).arg(previous);
        previous = events[i].value;
    }
    if (previous != size)
        return QStringLiteral("the last value is %1, not %2").arg(previous).arg(size);
    if (size > 0 && ranges == 0)
        return QStringLiteral("no range");
    return QString();
}

} // namespace fixture
