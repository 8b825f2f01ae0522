/*
 * Supplies the default time source, backed by the steady clock and a real thread sleep, and the
 * slot through which another can replace it.
 */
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

} // namespace

VANTOREL_SEAM_SLOT(Clock, clock, installClock, &systemClock)

} // namespace vantorel
