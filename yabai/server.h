#pragma once

namespace vantorel::yabai {

// Serves the X display of $DISPLAY on its private socket until SIGTERM or SIGINT (exit status 0)
// or until the X connection breaks. Returns the process exit status.
int runServer();

} // namespace vantorel::yabai
