#include "tests/support/watchdog.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace fixture {

Watchdog::Watchdog(std::string what, int seconds)
{
    watcher = std::thread([this, what = std::move(what), seconds] {
        std::unique_lock<std::mutex> locker(mutex);
        if (ended.wait_for(locker, std::chrono::seconds(seconds), [this] { return done; }))
            return;
        // The thread that hangs cannot be stopped from here, nor the test's own report finished.
        std::fprintf(stderr, "FAIL!  : %s did not come back within %d seconds\n", what.c_str(), seconds);
        std::fflush(stderr);
        std::_Exit(1);
    });
}

Watchdog::~Watchdog()
{
    {
        const std::lock_guard<std::mutex> locker(mutex);
        done = true;
    }
    ended.notify_one();
    watcher.join();
}

} // namespace fixture
