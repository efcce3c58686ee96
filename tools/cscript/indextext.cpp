#include "tools/cscript/indextext.h"

#include <algorithm>
#include <cerrno>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads until room bytes are in or the file ends; how many came, or -1.
qint64 readUpTo(int descriptor, char *into, qint64 room)
{
    qint64 got = 0;
    while (got < room) {
        const ssize_t read = ::read(descriptor, into + got, size_t(room - got));
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0)
            return -1;
        if (read == 0)
            break;
        got += read;
    }
    return got;
}

} // namespace

std::shared_ptr<const IndexText> IndexText::read(int descriptor, qint64 bound)
{
    struct stat status
    {
    };
    if (::fstat(descriptor, &status) != 0)
        return nullptr;
    // A file that says it is larger is refused before any memory is taken for it: a sparse one
    // of gigabytes costs no disk, but reading it would cost as much memory.
    const qint64 size = qint64(status.st_size);
    if (size > bound)
        return nullptr;
    auto text = std::make_shared<IndexText>();
    if (size < largePage || !text->map(size))
        return readPlainly(descriptor, size, bound);
    // The whole file, and nothing past the room made for it, nor past the bound: one that grew
    // meanwhile is read the ordinary way.
    const qint64 wanted = std::min(text->room, bound + 1);
    const qint64 got = readUpTo(descriptor, text->start, wanted);
    if (got < 0 || got > bound)
        return nullptr;
    if (got == wanted)
        return ::lseek(descriptor, 0, SEEK_SET) == 0 ? readPlainly(descriptor, size, bound) : nullptr;
    text->length = got;
    return text;
}

IndexText::~IndexText()
{
    if (mapping)
        ::munmap(mapping, mappingLength);
}

std::shared_ptr<const IndexText> IndexText::readPlainly(int descriptor, qint64 size, qint64 bound)
{
    auto text = std::make_shared<IndexText>();
    // Room for a byte more than the file said, so that reading tells where it ends; one that
    // grows is given room as it comes, to a byte past the bound at most.
    qint64 space = std::min(bound + 1, std::max(size + 1, qint64(64) << 10));
    qint64 got = 0;
    for (;;) {
        text->small.resize(qsizetype(space));
        const qint64 read = readUpTo(descriptor, text->small.data() + got, space - got);
        if (read < 0)
            return nullptr;
        got += read;
        if (got < space)
            break;
        if (got > bound)
            return nullptr;
        space = std::min(bound + 1, space * 2);
    }
    text->small.truncate(qsizetype(got));
    return text;
}

bool IndexText::map(qint64 size)
{
    // Room for one byte more than the file has, so that reading tells where it ends.
    room = (size + largePage) / largePage * largePage;
    mappingLength = size_t(room + largePage);
    void *mapped = ::mmap(nullptr, mappingLength, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return false;
    mapping = mapped;
    start = reinterpret_cast<char *>((quintptr(mapped) + largePage - 1) / largePage * largePage);
#ifdef MADV_HUGEPAGE
    ::madvise(start, size_t(room), MADV_HUGEPAGE);
#endif
    return true;
}
