#pragma once
// The verified move on sway, as our `yabai` answers `window W --space I`: the
// Space with ordinal I (the workspaces output by output, in sway's order, from
// 1), `[con_id=W] move container to workspace "<name>"` (or `number N`, see
// workspaceArgument), then sway asked
// until W lies on that workspace. A window sway does not know, a Space
// that does not exist, sway refusing the command and a move that does not
// show within the bound are failures; sway's own error text is kept.

#include "common/result.h"
#include "platform/sway/sway_connection.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::sway {

struct MoveFailure {
    enum class Kind { noSway, noSuchWindow, noSuchSpace, refused, notApplied };
    Kind kind;
    std::string message; // sway's error text, or ours where sway gives none

    bool operator==(const MoveFailure&) const = default;
};

// How a move command names `target`, of the workspaces `all`: its name in
// quotes where sway reads it back as written, else its number where no other
// workspace has it; nothing when neither can name it.
//
// sway keeps a quoted argument's backslashes as they stand; a backslash only
// keeps the next character from closing the quotes. So a name is written
// within quotes it does not contain, and not when it ends in an odd run of
// backslashes; names sway reads as a keyword ("next", "current"...) whatever
// the quotes go by number.
std::optional<std::string> workspaceArgument(const Workspace& target,
                                             const std::vector<Workspace>& all);

// The command that moves window `id` to the workspace `workspace` names (as
// workspaceArgument() gives it).
std::string moveCommand(uint32_t id, const std::string& workspace);

Status<MoveFailure>
moveWindowToSpaceIndex(SwayConnection& conn, uint32_t window, int64_t index,
                       std::chrono::milliseconds verifyFor = std::chrono::milliseconds(1000));

} // namespace vantorel::sway
