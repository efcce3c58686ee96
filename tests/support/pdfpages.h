#pragma once

#include <QList>
#include <QRectF>
#include <QString>

// What a printed PDF holds, read back the way a person would check a page: its pages, its
// pictures and its words with their places (by poppler's pdftotext).
namespace fixture {

struct PdfWord
{
    QString text;
    QRectF box; // in points from the page's top-left corner
};

int pdfPageCount(const QString &pdfPath);
// The picture objects drawn on the pages.
int pdfImageCount(const QString &pdfPath);
QList<PdfWord> pdfWords(const QString &pdfPath);
// The boxes of every word with exactly that text.
QList<QRectF> pdfWordBoxes(const QList<PdfWord> &words, const QString &text);

} // namespace fixture
