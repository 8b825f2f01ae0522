#pragma once
// Our `yabai` server on a test desktop, for tests and benchmarks.

#include "test_desktop.h"

#include <optional>
#include <sys/types.h>

namespace vantorel::test {

// Starts `yabai` from the desktop's bin folder and returns its pid once a
// client query answers (bounded); throws std::runtime_error otherwise. The
// server is stopped with the desktop unless stopped first.
pid_t startYabaiServer(TestDesktop& desktop);

// The pid of the process listening on the desktop's yabai socket, whoever
// started it; nothing when no server listens there.
std::optional<pid_t> yabaiServerPid(TestDesktop& desktop);

// Stops the application `app` (when > 0) and what it left behind: its
// children, and the yabai server it started, which outlives it by design.
void stopApplication(TestDesktop& desktop, pid_t app);

} // namespace vantorel::test
