#pragma once
// The user's ordinary windows on every Space: normal layer, at least 100 by
// 100, not nearly transparent, and on at least one Space.

#include "spaces/value.h"
#include "spaces/window_server.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace vantorel {

struct WindowRecord {
    CGWindowID windowID = 0;
    int32_t pid = 0;
    std::string ownerName;
    std::string title;
    std::vector<CGSSpaceID> spaceIDs;
    std::string appID{}; // WindowListing::appID

    bool operator==(const WindowRecord&) const = default;
};

// Space id to the windows on it; a Space without windows has no entry.
using WindowsBySpace = std::unordered_map<CGSSpaceID, std::vector<WindowRecord>>;

namespace WindowEnum {
// `withNames` false: the records' titles and owner names may be empty (for
// counting the windows, at a fraction of the cost).
std::vector<WindowRecord> all(bool withNames = true);
// all(), or nothing when the window server could not give its list.
std::optional<std::vector<WindowRecord>> read(bool withNames = true);
// all() in two steps: the window server is asked now, the returned call reads
// its answer (see WindowServer::requestWindowListing).
std::function<std::vector<WindowRecord>()> requestAll(bool withNames = true);
// all() for `windows` alone: the records of those of them all() would list,
// in its order.
std::vector<WindowRecord> among(const std::vector<CGWindowID>& windows, bool withNames = true);
// The order of all(), as window ids of the whole list (some all() leaves out),
// where the window server tells it cheaply (WindowServer::windowOrder).
std::optional<std::vector<CGWindowID>> order();
// Each list in the order of all().
WindowsBySpace groupedBySpace(bool withNames = true);
// The same, or nothing when the window list could not be read.
std::optional<WindowsBySpace> readGroupedBySpace(bool withNames = true);

std::optional<WindowRecord> record(const Value& window);
bool isUserSized(const Value& window);
std::vector<CGSSpaceID> spacesFor(CGWindowID windowID);
} // namespace WindowEnum

} // namespace vantorel
