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
};

// The installed queue; the real one (SpaceMoveQueue) until another is installed.
MoveQueue& moveQueue();
// Null restores the real queue. The caller keeps `queue` alive.
void installMoveQueue(MoveQueue* queue);

namespace SpaceMoveQueue {

using Completion = MoveQueue::Completion;

// Returns at once; `done` runs exactly once, later, on the main queue.
void move(CGWindowID windowID, CGSSpaceID toSpace, Completion done);

// The queue's label: the application id followed by ".move".
const std::string& label();

} // namespace SpaceMoveQueue
} // namespace vantorel
