#pragma once
// Our `yabai` server on a test desktop, for tests and benchmarks.

#include <sys/types.h>

#include <optional>

#include "test_desktop.h"

namespace vantorel::test {

// Starts `yabai` from the desktop's bin folder and returns its pid once a
// client query answers (bounded); throws std::runtime_error otherwise. The
// server is stopped with the desktop unless stopped first.
pid_t startYabaiServer(TestDesktop& desktop);

// The pid of the process listening on the desktop's yabai socket, whoever
// started it; nothing when no server listens there.
std::optional<pid_t> yabaiServerPid(TestDesktop& desktop);

} // namespace vantorel::test
