#pragma once
// What both executables do first: run the diagnostic mode the arguments ask
// for, on the window system's command-line seams.

#include <optional>
#include <string>
#include <vector>

namespace vantorel {

// The exit status of the diagnostic mode `args` ask for (program path
// first), 1 without a window system; nothing when they ask for the application.
std::optional<int> runDiagnostics(const std::vector<std::string>& args);

// A second start: when an application already runs for the session of the
// window system that answers, asks it to show its Grid window, says so on
// standard error and gives the exit status; connects to the window system
// only to learn the session's key.
// Nothing when none runs or the request was not delivered: then the
// application starts and settles it with the window system itself.
std::optional<int> askRunningApplication();

} // namespace vantorel
