#pragma once
// The read-only picture of displays and their Spaces. Every query asks the
// window server afresh; failures give empty results, never errors.

#include "spaces/value.h"
#include "spaces/window_server.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vantorel {

// A Space's type code; 4 marks a full-screen Space.
inline constexpr CGSSpaceType kCGSSpaceTypeFullscreen = 4;

struct SpaceInfo {
    CGSSpaceID id = 0;
    std::string uuid;
    CGSSpaceType type = 0;

    bool operator==(const SpaceInfo&) const = default;
};

struct DisplaySpaces {
    std::string displayUUID;
    std::vector<SpaceInfo> spaces;
    CGSSpaceID currentSpaceID = 0;

    bool operator==(const DisplaySpaces&) const = default;
};

// Pure parser of the window server's display list.
namespace DisplayParse {
std::vector<DisplaySpaces> parse(const Value::List& displays, CGSConnectionID conn);
std::optional<DisplaySpaces> parseOne(const Value& display, CGSConnectionID conn);
CGSSpaceID currentID(const Value& display);
} // namespace DisplayParse

namespace SpaceManager {
// The window-server connection, obtained once on first use (thread-safe).
CGSConnectionID conn();
std::vector<DisplaySpaces> listSpacesPerDisplay();
// The same, or nothing when the window server could not give the list.
std::optional<std::vector<DisplaySpaces>> readSpacesPerDisplay();
CGSSpaceID activeSpaceID();
std::vector<CGSSpaceID> spacesFor(CGWindowID windowID);
std::optional<std::string> spaceName(CGSSpaceID space);
// Every Space of every display, whatever its type, in display order: the one
// list front ends number from 1 ("the third Space").
std::vector<CGSSpaceID> ordinalSpaceIDs(const std::vector<DisplaySpaces>& displays);
// The number shown for the display at `position` of the display list ("Display 2"), and
// for the Space at `position` of its display ("Space 3"): both count from 1, and a
// Space's number restarts on every display. The menu, the picker and the Grid show these.
int displayNumber(std::size_t position);
int spaceNumberOnDisplay(std::size_t position);
} // namespace SpaceManager

// "[3, 7]"; "[]" for none.
std::string formatIDList(const std::vector<CGSSpaceID>& ids);

} // namespace vantorel
