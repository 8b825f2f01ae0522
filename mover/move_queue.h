#pragma once
// Every move the running application starts goes through here: moves run one
// at a time, first in first out, off the main thread, and each outcome comes
// back on the main thread in request order.

#include "mover/space_move.h"

#include <functional>
#include <optional>
#include <string>

namespace vantorel {

// What a front end holds to move windows; unit tests of a front end install a
// fake in place of the real queue.
class MoveQueue {
  public:
    using Completion = std::function<void(std::optional<MoveError>)>;
    virtual ~MoveQueue() = default;
    // Returns at once; `done` runs exactly once, later, on the main queue.
    virtual void move(CGWindowID windowID, CGSSpaceID toSpace, Completion done) = 0;
    // move(), then, once the window is verified there, the switch to that
    // Space with the window focused, verified in turn
    // (SpaceManager::follow); `done` as for move().
    virtual void moveAndFollow(CGWindowID windowID, CGSSpaceID toSpace, Completion done) = 0;
};

// The last window the running application moved, and where from. Main thread only.
struct LastMove {
    CGWindowID windowID = 0;
    CGSSpaceID from = 0, to = 0;
    bool operator==(const LastMove&) const = default;
};
// Kept by the real queue for each verified move of a window that was on one
// Space other than its target.
void rememberMove(const LastMove& move);
// The last move, forgotten as it is told: taking it back is one step.
std::optional<LastMove> takeLastMove();

// The installed queue; the real one (SpaceMoveQueue) until another is installed.
MoveQueue& moveQueue();
// Null restores the real queue. The caller keeps `queue` alive.
void installMoveQueue(MoveQueue* queue);

namespace SpaceMoveQueue {

using Completion = MoveQueue::Completion;

// Returns at once; `done` runs exactly once, later, on the main queue.
void move(CGWindowID windowID, CGSSpaceID toSpace, Completion done, bool follow = false);

// The queue's label: the application id followed by ".move".
const std::string& label();

} // namespace SpaceMoveQueue
} // namespace vantorel
