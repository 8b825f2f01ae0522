#pragma once
// A move queue that records each move and lets the test decide when and how
// it finishes; completions are posted to the main queue, as the real queue does.

#include "common/main_queue.h"
#include "mover/move_queue.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace vantorel::test {

class FakeMoveQueue : public MoveQueue {
  public:
    struct Move {
        CGWindowID windowID;
        CGSSpaceID toSpace;
        Completion done;
    };

    void move(CGWindowID windowID, CGSSpaceID toSpace, Completion done) override {
        moves.push_back({windowID, toSpace, std::move(done)});
    }

    // Finishes the oldest unfinished move with `error` (none: success).
    void finish(std::optional<MoveError> error = std::nullopt) {
        Move& m = moves.at(finished++);
        mainQueue().post([done = m.done, error] { done(error); });
    }

    std::vector<Move> moves;
    std::size_t finished = 0;

    FakeMoveQueue() { installMoveQueue(this); }
    ~FakeMoveQueue() override { installMoveQueue(nullptr); }
};

} // namespace vantorel::test
