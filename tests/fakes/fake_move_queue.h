#pragma once
// A move queue that records each request and keeps its completion for the
// test to run when it chooses (as the real queue would, later, on the main
// thread).

#include "mover/move_queue.h"

#include <utility>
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

    // (window, Space) of every request so far.
    std::vector<std::pair<CGWindowID, CGSSpaceID>> moves() const {
        std::vector<std::pair<CGWindowID, CGSSpaceID>> out;
        for (const Request& r : requests)
            out.emplace_back(r.windowID, r.toSpace);
        return out;
    }

    std::vector<Request> requests;

    FakeMoveQueue() { installMoveQueue(this); }
    ~FakeMoveQueue() override { installMoveQueue(nullptr); }
};

} // namespace vantorel::test
