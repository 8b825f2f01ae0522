#pragma once
// The desktop-changes seam: tells a front end that something it shows changed
// behind its back (a window moved, opened, closed or renamed; a desktop added,
// removed or renamed), so that it can read the desktop again. Watching costs
// the window system's events, so it runs only between start() and stop().
// Main thread only.

#include "spaces/window_server.h"

#include <functional>

namespace vantorel {

// What changed, as far as the window system tells: of one window, its desktop
// (its Spaces are then all there is to read again), its title, that it came
// or that it is managed no more (nothing to read); or anything else.
struct DesktopChange {
    enum class Kind { anything, windowSpaces, windowTitle, windowAdded, windowGone };
    Kind kind = Kind::anything;
    CGWindowID window = 0; // for the window kinds

    bool operator==(const DesktopChange&) const = default;
};

class DesktopChanges {
  public:
    virtual ~DesktopChanges() = default;
    // From now on `changed` runs on the main thread after each change seen,
    // possibly many times in one event-loop turn (the caller coalesces).
    // Replaces the callback of an earlier start().
    virtual void start(std::function<void(const DesktopChange&)> changed) = 0;
    // Listens to nothing more; `changed` is not called again until the next start().
    virtual void stop() = 0;
};

// The default watches nothing: the front ends then refresh only when asked.
DesktopChanges& desktopChanges();
// Null restores the default. The caller keeps `changes` alive.
void installDesktopChanges(DesktopChanges* changes);

} // namespace vantorel
