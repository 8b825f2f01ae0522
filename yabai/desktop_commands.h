#pragma once
// The server's side of each command: the X work, answered as text.

#include "platform/x11/connection.h"
#include "yabai/protocol.h"

#include <chrono>

namespace vantorel::yabai {

// The desktops as a JSON array, one object per desktop in desktop order.
Response querySpaces(const x11::Connection& conn);

// Asks the window manager to move the window and answers once _NET_WM_DESKTOP shows the target,
// or after `settle` at the latest (the caller checks the result itself).
Response moveWindow(const x11::Connection& conn, const MoveWindow& move,
                    std::chrono::milliseconds settle);

Response runCommand(const x11::Connection& conn, const Command& command);

} // namespace vantorel::yabai
