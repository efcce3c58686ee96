// The store client's listing parser on the bytes a server sends for a folder: whatever they are,
// every entry is a pair of a name that fits a file name and a size, each the end of a line of its
// own, in the order of the lines, and a listing that gives entries is one the parser calls readable.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <QVariant>
#include <QVariantList>

#include <cstdint>
#include <cstdlib>

#include "jobs/curlwrapper.h"

namespace {

// A size column is a byte count the window can take: digits only, within 64 bits.
bool isByteCount(const QString &column)
{
    bool number = false;
    column.toLongLong(&number);
    if (!number || column.isEmpty())
        return false;
    for (const QChar c : column) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

// The lines as the parser reads them.
QStringList linesOf(const QByteArray &listing)
{
    QStringList lines;
    QTextStream text(listing);
    QString line;
    while (text.readLineInto(&line))
        lines << line;
    return lines;
}

// The name of the entry, which must end a line after the one the entry before it ended; returns
// the index of that line.
qsizetype lineOfEntry(const QVariant &entry, const QStringList &lines, qsizetype from)
{
    if (entry.userType() != QMetaType::QVariantList)
        std::abort();
    const QVariantList pair = entry.toList();
    if (pair.size() != 2 || pair[0].userType() != QMetaType::QString)
        std::abort();

    const QString name = pair[0].toString();
    if (name.isEmpty() || name.contains(u'\n') || !CurlWrapper::fitsFileName(name))
        std::abort();

    const QVariant &size = pair[1];
    if (size.userType() == QMetaType::Int) {
        if (size.toInt() != 0)
            std::abort();
    } else if (size.userType() != QMetaType::QString || !isByteCount(size.toString())) {
        std::abort();
    }

    // The name is the end of its line, never the whole of it: a date or a mode comes first.
    for (qsizetype i = from; i < lines.size(); ++i) {
        if (lines[i].size() > name.size() && lines[i].endsWith(name))
            return i;
    }
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray listing = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    bool readable = false;
    const QVariantList files = CurlWrapper::listingFiles(listing, &readable);
    if (!files.isEmpty() && !readable)
        std::abort();

    const QStringList lines = linesOf(listing);
    qsizetype next = 0;
    for (const QVariant &entry : files)
        next = lineOfEntry(entry, lines, next) + 1;
    return 0;
}
