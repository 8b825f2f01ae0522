#pragma once
// Moving one window to one Space through `yabai`, verified against the window
// server.

#include "common/result.h"
#include "spaces/space_model.h"

#include <string>
#include <vector>

namespace vantorel {

// Why a move did not happen; the descriptions are what users read.
class MoveError {
  public:
    enum class Kind { yabai, didNotMove, unknownSpace, notShown };

    static MoveError yabai(std::string failureDescription);
    static MoveError didNotMove(CGWindowID wid, CGSSpaceID target, std::vector<CGSSpaceID> actual);
    static MoveError unknownSpace(CGSSpaceID target);
    // The window moved, but its Space is not the one shown (`actual` holds the shown one).
    static MoveError notShown(CGSSpaceID target, CGSSpaceID shown);

    Kind kind() const { return kind_; }
    CGWindowID wid() const { return wid_; }
    CGSSpaceID target() const { return target_; }
    const std::vector<CGSSpaceID>& actual() const { return actual_; }

    std::string description() const;
    bool operator==(const MoveError&) const = default;

  private:
    Kind kind_ = Kind::yabai;
    std::string text_;
    CGWindowID wid_ = 0;
    CGSSpaceID target_ = 0;
    std::vector<CGSSpaceID> actual_;
};

namespace SpaceManager {
using MoveError = vantorel::MoveError;

// Finds the target's `yabai` index, has `yabai` move the window, then reads the
// window's Spaces up to 11 times, 0.05 s apart, until the target is among them.
// Blocks the calling thread for up to about 12.5 s (two `yabai` commands).
Status<MoveError> move(CGWindowID windowID, CGSSpaceID toSpace);
// After a move: has `yabai` show the Space and focus the window there, then
// reads the active Space up to 11 times, 0.05 s apart, until it is `space`.
Status<MoveError> follow(CGWindowID windowID, CGSSpaceID space);
// The same two with the target's `yabai` index already known (yabaiIndex()):
// a move and the follow after it ask for it once.
Result<int64_t, MoveError> yabaiIndex(CGSSpaceID space);
Status<MoveError> move(CGWindowID windowID, CGSSpaceID toSpace, int64_t index);
Status<MoveError> follow(CGWindowID windowID, CGSSpaceID space, int64_t index);
} // namespace SpaceManager

} // namespace vantorel
