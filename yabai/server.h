#pragma once

namespace vantorel::yabai_server {

// Serves the session the environment names (an X screen: $DISPLAY) on its private socket until
// SIGTERM or SIGINT (exit status 0) or until the connection to the window system breaks. Returns
// the process exit status.
int runServer();

} // namespace vantorel::yabai_server
