#pragma once
// The diagnostic modes: print the Space and window model, or perform one move.

#include "common/text_escape.h"
#include "spaces/space_model.h"
#include "spaces/window_enum.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vantorel {

// Every text printed goes through escapeForTerminal (common/text_escape.h).

std::string formatSpaceDump(const std::vector<DisplaySpaces>& displays, CGSSpaceID active);
std::string
formatWindowDump(const std::unordered_map<CGSSpaceID, std::vector<WindowRecord>>& groups);

// The same facts as one JSON document each, ended by a newline: every window
// of a group (the text shows five), strings in UTF-8 with JSON's escaping, a
// byte that is not UTF-8 as U+FFFD.
std::string formatSpaceDumpJSON(const std::vector<DisplaySpaces>& displays, CGSSpaceID active);
std::string
formatWindowDumpJSON(const std::unordered_map<CGSSpaceID, std::vector<WindowRecord>>& groups);

// Each returns the process's exit status after writing to standard output.
int runSpaceDump(const std::string& noSpacesReason, bool json = false);
int runWindowDump(const std::string& noSpacesReason, bool json = false);
// Moves `windowID` to `spaceID` on the calling thread: 0 after a completed
// move (whether or not the window arrived), 1 after a failed one.
int runMoveMode(CGWindowID windowID, CGSSpaceID spaceID);

} // namespace vantorel
