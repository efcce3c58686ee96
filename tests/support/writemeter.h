#pragma once

#include <QtGlobal>

namespace fixture {

// Counts the bytes the process hands to write() while the meter lives, in all its threads, and caps
// every file written meanwhile at a size: past it a write fails as on a full disk, so that work
// writing without end fails a test in a moment instead of filling the disk.
//
//     fixture::WriteMeter meter(16 << 20);
//     ... the work ...
//     QVERIFY(meter.written() < 1 << 20);
class WriteMeter
{
public:
    explicit WriteMeter(quint64 fileCapBytes);
    ~WriteMeter();

    WriteMeter(const WriteMeter &) = delete;
    WriteMeter &operator=(const WriteMeter &) = delete;

    // Since the meter was made; -1 where the system keeps no count.
    qint64 written() const;

private:
    qint64 m_start;
    quint64 m_savedCap;
    void (*m_savedHandler)(int);
};

} // namespace fixture
