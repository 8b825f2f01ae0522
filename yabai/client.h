#pragma once

#include <string>
#include <vector>

namespace vantorel::yabai_server {

// Runs one command (the arguments after the program name) through the server for $DISPLAY,
// printing its answer. Opens no X connection. Returns the process exit status.
int runClient(const std::vector<std::string>& args);

} // namespace vantorel::yabai_server
