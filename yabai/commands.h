#pragma once
// The server's side of each command: the window system's work through its
// backend, answered as the text a client prints.

#include "platform/platform.h"
#include "yabai/protocol.h"

namespace vantorel::yabai_server {

// `query --spaces`: the Spaces as a JSON array, one object per Space in order.
Response querySpaces(ServerBackend& backend);

// `window W --space I`: answers once the window system shows the move, or with why not.
Response moveWindow(ServerBackend& backend, const MoveWindow& move);

// `window W --focus`, `space I --focus`: answer once the window system shows it, or with why not.
Response focusWindow(ServerBackend& backend, const FocusWindow& focus);
Response focusSpace(ServerBackend& backend, const FocusSpace& focus);

Response runCommand(ServerBackend& backend, const Command& command);

} // namespace vantorel::yabai_server
