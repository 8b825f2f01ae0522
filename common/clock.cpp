#include "common/clock.h"

#include "common/installed.h"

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
Installed<Clock> installed{&systemClock};

} // namespace

Clock& clock() {
    return installed.get();
}

void installClock(Clock* c) {
    installed.install(c);
}

} // namespace vantorel
