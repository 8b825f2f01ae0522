#pragma once
// The user's ordinary windows on every Space: normal layer, at least 100 by
// 100, not nearly transparent, and on at least one Space.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "spaces/value.h"
#include "spaces/window_server.h"

namespace vantorel {

struct WindowRecord {
    CGWindowID windowID = 0;
    int32_t pid = 0;
    std::string ownerName;
    std::string title;
    std::vector<CGSSpaceID> spaceIDs;

    bool operator==(const WindowRecord&) const = default;
};

namespace WindowEnum {
std::vector<WindowRecord> all();
// Space id to the windows on it, each list in the order of all().
std::unordered_map<CGSSpaceID, std::vector<WindowRecord>> groupedBySpace();

std::optional<WindowRecord> record(const Value& window);
bool isUserSized(const Value& window);
std::vector<CGSSpaceID> spacesFor(CGWindowID windowID);
} // namespace WindowEnum

} // namespace vantorel
