#pragma once
// The diagnostic modes: print the Space and window model, or perform one move.

#include "spaces/space_model.h"
#include "spaces/window_enum.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vantorel {

// `text` as it may safely reach a terminal, one line of it: every valid printable
// character is kept as it is (non-ASCII included); control characters (C0, DEL,
// C1), line and paragraph separators and bidirectional controls are shown as
// "\n", "\r", "\t", "\xNN" (below 0x80) or "\u{NNNN}"; a byte that is not
// part of valid UTF-8 is shown as "\xNN"; a backslash is doubled, so that
// every escape reads back unambiguously.
std::string escapeForTerminal(std::string_view text);

std::string formatSpaceDump(const std::vector<DisplaySpaces>& displays, CGSSpaceID active);
std::string formatWindowDump(const std::unordered_map<CGSSpaceID, std::vector<WindowRecord>>& groups);

// Each returns the process's exit status after writing to standard output.
int runSpaceDump();
int runWindowDump();
// Moves `windowID` to `spaceID` on the calling thread: 0 after a completed
// move (whether or not the window arrived), 1 after a failed one.
int runMoveMode(CGWindowID windowID, CGSSpaceID spaceID);

} // namespace vantorel
