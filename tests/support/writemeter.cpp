#include "tests/support/writemeter.h"

#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <string>

namespace fixture {

namespace {

// The kernel's count of the bytes the whole process has written, the threads that ended included.
qint64 processBytesWritten()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value) {
        if (key == "wchar:")
            return qint64(value);
    }
    return -1;
}

} // namespace

WriteMeter::WriteMeter(quint64 fileCapBytes)
    : m_start(processBytesWritten())
{
    rlimit limit {};
    getrlimit(RLIMIT_FSIZE, &limit);
    m_savedCap = limit.rlim_cur;
    if (limit.rlim_max == RLIM_INFINITY || fileCapBytes < limit.rlim_max)
        limit.rlim_cur = rlim_t(fileCapBytes);
    // Ignored, the signal turns a write past the cap into a plain EFBIG instead of ending the test.
    m_savedHandler = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &limit);
}

WriteMeter::~WriteMeter()
{
    rlimit limit {};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = rlim_t(m_savedCap);
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, m_savedHandler);
}

qint64 WriteMeter::written() const
{
    const qint64 now = processBytesWritten();
    return m_start < 0 || now < 0 ? -1 : now - m_start;
}

} // namespace fixture
