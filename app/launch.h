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

} // namespace vantorel
