#pragma once
// Every move the running application starts goes through here: moves run one
// at a time, first in first out, off the main thread, and each outcome comes
// back on the main thread in request order.

#include <functional>
#include <optional>
#include <string>

#include "mover/space_move.h"

namespace vantorel::SpaceMoveQueue {

using Completion = std::function<void(std::optional<MoveError>)>;

// Returns at once; `done` runs exactly once, later, on the main queue.
void move(CGWindowID windowID, CGSSpaceID toSpace, Completion done);

// The queue's label: the application id followed by ".move".
const std::string& label();

} // namespace vantorel::SpaceMoveQueue
