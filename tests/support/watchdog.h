#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace fixture {

// Ends the test process with a message when what it guards has not come back after the given
// seconds: a call that waits for ever (an open of a pipe, say) fails its test instead of holding
// the whole suite until CTest's time-out. The bound is generous; it measures nothing.
//
//     const fixture::Watchdog watchdog("the window's start", 60);
class Watchdog
{
public:
    Watchdog(std::string what, int seconds);
    ~Watchdog();

    Watchdog(const Watchdog &) = delete;
    Watchdog &operator=(const Watchdog &) = delete;

private:
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::thread watcher;
};

} // namespace fixture
