// The store client's listing parser on the bytes a server sends for a folder: whatever they are,
// every entry is a pair of a name and a size column, and no line yields more than one entry.

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <cstdint>
#include <cstdlib>

#include "jobs/curlwrapper.h"

namespace {

// The blanks that separate the columns; the name is the only column that may hold them.
bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

bool hasBlank(const QString &text)
{
    for (const QChar c : text) {
        if (isBlank(c))
            return true;
    }
    return false;
}

void checkEntry(const QVariant &entry)
{
    if (entry.userType() != QMetaType::QVariantList)
        std::abort();
    const QVariantList pair = entry.toList();
    if (pair.size() != 2 || pair[0].userType() != QMetaType::QString)
        std::abort();

    // The name runs to the end of its line after the blanks behind the size; it starts with a
    // blank only when the line ends in blanks and the name is the last of them.
    const QString name = pair[0].toString();
    if (name.isEmpty() || name.contains(u'\n') || (isBlank(name[0]) && name.size() != 1))
        std::abort();

    const QVariant &size = pair[1];
    if (size.userType() == QMetaType::Int) {
        if (size.toInt() != 0)
            std::abort();
        return;
    }
    if (size.userType() != QMetaType::QString)
        std::abort();
    const QString column = size.toString();
    if (column.isEmpty() || column == QLatin1String("<DIR>") || hasBlank(column))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray listing = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const QVariantList files = CurlWrapper::listingFiles(listing);

    // Every text encoding the reader may detect spells a line feed with a byte 0x0A.
    if (files.size() > listing.count('\n') + 1)
        std::abort();
    for (const QVariant &entry : files)
        checkEntry(entry);
    return 0;
}
