#pragma once
// A look at one container through sway's criteria: one command round trip
// that names no more than it asks, where GET_TREE writes out every window.
// A criterion about views matches every container that is no view, so a
// container is a view exactly when one of `floating` and `tiling` matches.

#include "platform/sway/sway_connection.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::sway {

struct CriteriaLook {
    enum class Kind { view, container, unknown };
    Kind kind = Kind::unknown;
    bool floating = false;
    std::vector<uint64_t> on; // of the workspaces asked about, those that hold the view
    std::string error;        // sway's words when no container has the id
};

// Criteria values reach the regular expression as they stand, and sway finds
// their closing quote before any unescaping: a name with a quote or a
// backslash cannot be asked about.
bool criteriaCanName(const std::string& workspaceName);

// A regular expression that matches `name` and nothing else.
std::string exactly(const std::string& name);

// Nothing when sway does not answer as asked, or a workspace's name cannot
// be asked about.
std::optional<CriteriaLook> lookThroughCriteria(SwayConnection& conn, uint32_t id,
                                                const std::vector<Workspace>& among = {});

} // namespace vantorel::sway
