#pragma once
// A move queue for front-end tests: records each request and completes it
// only when the test says so, on the test's thread (standing in for the main
// queue). Installed for the fake's life.

#include "mover/move_queue.h"

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace vantorel::test {

class FakeMoveQueue final : public MoveQueue {
  public:
    struct Request {
        CGWindowID windowID;
        CGSSpaceID toSpace;
        Completion done;
    };

    FakeMoveQueue() { installMoveQueue(this); }
    ~FakeMoveQueue() override { installMoveQueue(nullptr); }
    FakeMoveQueue(const FakeMoveQueue&) = delete;
    FakeMoveQueue& operator=(const FakeMoveQueue&) = delete;

    void move(CGWindowID windowID, CGSSpaceID toSpace, Completion done) override {
        requests.push_back({windowID, toSpace, std::move(done)});
    }

    // Runs the completion of request `index` with `error` (none: success).
    void complete(std::size_t index, std::optional<MoveError> error = std::nullopt) {
        auto done = std::move(requests.at(index).done);
        done(std::move(error));
    }

    // (window, Space) of every request, in order.
    std::vector<std::pair<CGWindowID, CGSSpaceID>> moves() const {
        std::vector<std::pair<CGWindowID, CGSSpaceID>> out;
        for (const Request& r : requests)
            out.emplace_back(r.windowID, r.toSpace);
        return out;
    }

    std::vector<Request> requests;
};

} // namespace vantorel::test
