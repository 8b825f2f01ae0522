#pragma once
// A move queue that records each move and completes it only when the test
// says so, on the test's thread (standing in for the main queue).

#include "mover/move_queue.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace vantorel::test {

class FakeMoveQueue : public MoveQueue {
  public:
    struct Request {
        CGWindowID windowID;
        CGSSpaceID toSpace;
        Completion done;
    };

    void move(CGWindowID windowID, CGSSpaceID toSpace, Completion done) override {
        requests.push_back({windowID, toSpace, std::move(done)});
    }

    // Runs the completion of request `index` with `error` (none: success).
    void complete(std::size_t index, std::optional<MoveError> error = std::nullopt) {
        requests.at(index).done(std::move(error));
    }

    std::vector<Request> requests;

    FakeMoveQueue() { installMoveQueue(this); }
    ~FakeMoveQueue() override { installMoveQueue(nullptr); }
};

} // namespace vantorel::test
