/*
 * Moves a window to a Space, or shows that Space and focuses the window there, by sending yabai
 * commands and then polling until the effect can be read back; an exit status of zero alone is not
 * taken as proof. The overloads that take an index do the work, and the shorter ones look the
 * index up first. Commands carry yabai's index, while the checks afterwards compare CGS space IDs,
 * so both numbers must describe the same Space. Yabai failures are turned into text and wrapped in
 * MoveError.
 */
#include "mover/space_move.h"

#include "common/clock.h"
#include "common/log.h"
#include "mover/yabai.h"

#include <algorithm>
#include <chrono>

namespace vantorel {

MoveError MoveError::yabai(std::string failureDescription) {
    MoveError e;
    e.kind_ = Kind::yabai;
    e.text_ = std::move(failureDescription);
    return e;
}

MoveError MoveError::didNotMove(CGWindowID wid, CGSSpaceID target, std::vector<CGSSpaceID> actual) {
    MoveError e;
    e.kind_ = Kind::didNotMove;
    e.wid_ = wid;
    e.target_ = target;
    e.actual_ = std::move(actual);
    return e;
}

MoveError MoveError::unknownSpace(CGSSpaceID target) {
    MoveError e;
    e.kind_ = Kind::unknownSpace;
    e.target_ = target;
    return e;
}

MoveError MoveError::notShown(CGSSpaceID target, CGSSpaceID shown) {
    MoveError e;
    e.kind_ = Kind::notShown;
    e.target_ = target;
    // The single shown Space is stored as a one-element list, so description() can format it the
    // same way as for didNotMove.
    e.actual_ = {shown};
    return e;
}

std::string MoveError::description() const {
    switch (kind_) {
    case Kind::yabai:
        return "yabai: " + text_;
    case Kind::didNotMove:
        return "window " + std::to_string(wid_) + " did not move to space " +
               std::to_string(target_) + "; actual=" + formatIDList(actual_);
    case Kind::unknownSpace:
        return "yabai has no index for CGS space " + std::to_string(target_);
    case Kind::notShown:
        return "the window moved, but space " + std::to_string(target_) +
               " is not shown; active=" + formatIDList(actual_);
    }
    return {};
}

namespace SpaceManager {

namespace {

// Counts the sleeps, not the reads: the first read comes before any sleep, so one check sleeps at
// most 10 * 50 ms = 500 ms.
constexpr int kRetries = 10;
constexpr auto kPause = std::chrono::milliseconds(50);

} // namespace

// Asks yabai again on every call and caches nothing. The match relies on the id yabai reports
// being the same number as the CGS space ID.
Result<int64_t, MoveError> yabaiIndex(CGSSpaceID space) {
    auto spaces = Yabai::spaces();
    if (!spaces)
        return Failed{MoveError::yabai(spaces.error().description())};
    const auto& list = spaces.value();
    auto target = std::find_if(list.begin(), list.end(),
                               [&](const Yabai::Space& s) { return s.id == space; });
    if (target == list.end())
        return Failed{MoveError::unknownSpace(space)};
    return target->index;
}

Status<MoveError> follow(CGWindowID windowID, CGSSpaceID space, int64_t index) {
    Log::space.info("follow: wid=" + std::to_string(windowID) + " target_sid=" +
                    std::to_string(space) + " yabai_index=" + std::to_string(index));
    // The Space is shown before the window is focused; if this command fails, the focus command is
    // never sent.
    if (auto shown = Yabai::focusSpace(index); !shown)
        return Failed{MoveError::yabai(shown.error().description())};
    if (auto focused = Yabai::focusWindow(windowID); !focused)
        return Failed{MoveError::yabai(focused.error().description())};
    CGSSpaceID active = activeSpaceID();
    for (int i = 0; i < kRetries && active != space; ++i) {
        clock().sleepFor(kPause);
        active = activeSpaceID();
    }
    Log::space.info("follow: active=" + std::to_string(active));
    // Tests the last value read, so the error names the Space that was active when the retries ran
    // out.
    if (active != space)
        return Failed{MoveError::notShown(space, active)};
    return Unit{};
}

Status<MoveError> move(CGWindowID windowID, CGSSpaceID toSpace, int64_t index) {
    Log::space.info("move: wid=" + std::to_string(windowID) + " target_sid=" +
                    std::to_string(toSpace) + " yabai_index=" + std::to_string(index));

    if (auto moved = Yabai::moveWindow(windowID, index); !moved)
        return Failed{MoveError::yabai(moved.error().description())};

    // Membership is enough, since a window can be on several Spaces: with toSpace 7, a list of {3,
    // 7} counts as arrived, and an empty list does not.
    auto arrived = [&](const std::vector<CGSSpaceID>& ids) {
        return std::find(ids.begin(), ids.end(), toSpace) != ids.end();
    };
    std::vector<CGSSpaceID> seen = spacesFor(windowID);
    for (int i = 0; i < kRetries && !arrived(seen); ++i) {
        clock().sleepFor(kPause);
        seen = spacesFor(windowID);
    }

    Log::space.info("move: after=" + formatIDList(seen));
    // The list is moved into the error only after the log line and this last test have used it.
    if (!arrived(seen))
        return Failed{MoveError::didNotMove(windowID, toSpace, std::move(seen))};
    return Unit{};
}

Status<MoveError> follow(CGWindowID windowID, CGSSpaceID space) {
    const Result<int64_t, MoveError> index = yabaiIndex(space);
    if (!index)
        return Failed{index.error()};
    return follow(windowID, space, index.value());
}

Status<MoveError> move(CGWindowID windowID, CGSSpaceID toSpace) {
    const Result<int64_t, MoveError> index = yabaiIndex(toSpace);
    if (!index)
        return Failed{index.error()};
    return move(windowID, toSpace, index.value());
}

} // namespace SpaceManager

} // namespace vantorel
