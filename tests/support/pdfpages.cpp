/*
 * Reads a PDF back without a PDF library. Page and image counts are regex counts over the raw file
 * bytes, so only object dictionaries written as plain text are seen. Words with their boxes come
 * from the HTML that poppler's pdftotext -bbox writes to standard output.
 */
#include "tests/support/pdfpages.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

namespace fixture {

namespace {

int countInFile(const QString &pdfPath, const QRegularExpression &pattern)
{
    QFile file(pdfPath);
    // Returns -1 when the file cannot be opened, so callers can tell this apart from a count of 0.
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return int(QString::fromLatin1(file.readAll()).count(pattern));
}

} // namespace

int pdfPageCount(const QString &pdfPath)
{
    // Counts /Type /Page entries, but not the /Type /Pages of the page tree.
    return countInFile(pdfPath, QRegularExpression(QStringLiteral("/Type\\s*/Page\\b(?!s)")));
}

int pdfImageCount(const QString &pdfPath)
{
    return countInFile(pdfPath, QRegularExpression(QStringLiteral("/Subtype\\s*/Image\\b")));
}

QList<PdfWord> pdfWords(const QString &pdfPath)
{
    QProcess process;
    // If pdftotext is not found, the path is empty, the start fails and the result is an empty
    // list.
    process.start(QStandardPaths::findExecutable(QStringLiteral("pdftotext")),
                  {QStringLiteral("-bbox"), pdfPath, QStringLiteral("-")});
    // Waits at most 60 s and then uses whatever output has arrived.
    process.waitForFinished(60000);
    const QString html = QString::fromUtf8(process.readAllStandardOutput());
    QList<PdfWord> words;
    static const QRegularExpression word(QStringLiteral(
        "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
    for (auto match = word.globalMatch(html); match.hasNext();) {
        const auto m = match.next();
        const QPointF topLeft(m.captured(1).toDouble(), m.captured(2).toDouble());
        const QPointF bottomRight(m.captured(3).toDouble(), m.captured(4).toDouble());
        words << PdfWord{m.captured(5), QRectF(topLeft, bottomRight)};
    }
    return words;
}

QList<QRectF> pdfWordBoxes(const QList<PdfWord> &words, const QString &text)
{
    QList<QRectF> boxes;
    for (const PdfWord &word : words) {
        if (word.text == text)
            boxes << word.box;
    }
    return boxes;
}

} // namespace fixture
