#pragma once
// The verified move on sway, as our `yabai` answers `window W --space I`: the
// Space with ordinal I (the workspaces output by output, in sway's order, from
// 1), `[con_id=W] move container to workspace "<name>"`, then sway asked
// until W lies on that workspace. A window sway does not know, a Space
// that does not exist, sway refusing the command and a move that does not
// show within the bound are failures; sway's own error text is kept.

#include "common/result.h"
#include "platform/sway/sway_connection.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace vantorel::sway {

struct MoveFailure {
    enum class Kind { noSway, noSuchWindow, noSuchSpace, refused, notApplied };
    Kind kind;
    std::string message; // sway's error text, or ours where sway gives none

    bool operator==(const MoveFailure&) const = default;
};

// The command that moves window `id` to the workspace named `workspace`.
std::string moveCommand(uint32_t id, const std::string& workspace);

Status<MoveFailure>
moveWindowToSpaceIndex(SwayConnection& conn, uint32_t window, int64_t index,
                       std::chrono::milliseconds verifyFor = std::chrono::milliseconds(1000));

} // namespace vantorel::sway
