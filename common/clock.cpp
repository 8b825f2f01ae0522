#include "common/clock.h"

#include <atomic>
#include <thread>

namespace vantorel {

namespace {

class SystemClock final : public Clock {
public:
    TimePoint now() override { return std::chrono::steady_clock::now(); }
    void sleepFor(std::chrono::nanoseconds duration) override {
        std::this_thread::sleep_for(duration);
    }
};

SystemClock systemClock;
std::atomic<Clock*> installed{&systemClock};

} // namespace

Clock& clock() { return *installed.load(std::memory_order_acquire); }

void installClock(Clock* c) { installed.store(c ? c : &systemClock, std::memory_order_release); }

} // namespace vantorel
