#pragma once
// What both executables do first: install the X11 seams and run the
// diagnostic mode the arguments ask for.

#include <optional>
#include <string>
#include <vector>

namespace vantorel {

// The exit status of the diagnostic mode `args` ask for (program path
// first), 1 without an X display; nothing when they ask for the application.
std::optional<int> runDiagnostics(const std::vector<std::string>& args);

} // namespace vantorel
