#pragma once
// The time seam: what the mover reads the time and sleeps through, so that
// retry and restart policies can be tested without waiting for real.

#include <chrono>

namespace vantorel {

class Clock {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;
    virtual ~Clock() = default;
    virtual TimePoint now() = 0;
    virtual void sleepFor(std::chrono::nanoseconds duration) = 0;
};

Clock& clock();
// Null restores the system clock. The caller keeps `c` alive.
void installClock(Clock* c);

} // namespace vantorel
