#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <cstddef>
#include <memory>

#include "tools/cscript/mediaindex.h"

// The text of the index, read whole. That of a library of thousands of albums is megabytes, which
// the run reads and then walks: in the system's large pages, where it can have them, both cost a
// fraction of what thousands of small pages cost, each met for the first time and each looked up
// apart.
class IndexText
{
public:
    // The text of the file open at descriptor, from its start; none when it cannot be read or
    // holds more than bound bytes. Never more than bound and one byte are read or made room for,
    // however large the file says it is or grows while it is read.
    static std::shared_ptr<const IndexText> read(int descriptor, qint64 bound = MediaIndex::maxBytes);

    IndexText() = default;
    IndexText(const IndexText &) = delete;
    IndexText &operator=(const IndexText &) = delete;
    ~IndexText();

    QByteArray bytes() const { return mapping ? QByteArray::fromRawData(start, length) : small; }

private:
    static constexpr qint64 largePage = 2 << 20;

    static std::shared_ptr<const IndexText> readPlainly(int descriptor, qint64 size, qint64 bound);
    bool map(qint64 size);

    QByteArray small;
    void *mapping = nullptr;
    size_t mappingLength = 0;
    char *start = nullptr;
    qint64 room = 0;
    qint64 length = 0;
};
