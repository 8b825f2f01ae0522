#pragma once
// A move queue for front-end tests: records each request and completes it
// only when the test says so: at once on the test's thread (complete), or
// posted to the main queue as the real queue does (finish). Installed for the
// fake's life.

#include "common/main_queue.h"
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
        bool follow = false;
    };

    FakeMoveQueue() { installMoveQueue(this); }
    ~FakeMoveQueue() override { installMoveQueue(nullptr); }
    FakeMoveQueue(const FakeMoveQueue&) = delete;
    FakeMoveQueue& operator=(const FakeMoveQueue&) = delete;

    void move(CGWindowID windowID, CGSSpaceID toSpace, Completion done) override {
        requests.push_back({windowID, toSpace, std::move(done)});
    }
    void moveAndFollow(CGWindowID windowID, CGSSpaceID toSpace, Completion done) override {
        requests.push_back({windowID, toSpace, std::move(done), true});
    }

    // Runs the completion of request `index` with `error` (none: success).
    void complete(std::size_t index, std::optional<MoveError> error = std::nullopt) {
        auto done = std::move(requests.at(index).done);
        done(std::move(error));
    }

    // Posts the completion of the oldest unfinished request to the main queue.
    void finish(std::optional<MoveError> error = std::nullopt) {
        Completion done = std::move(requests.at(finished++).done);
        mainQueue().post([done = std::move(done), error = std::move(error)] { done(error); });
    }

    // (window, Space) of every request, in order.
    std::vector<std::pair<CGWindowID, CGSSpaceID>> moves() const {
        std::vector<std::pair<CGWindowID, CGSSpaceID>> out;
        for (const Request& r : requests)
            out.emplace_back(r.windowID, r.toSpace);
        return out;
    }

    // Whether each request asked to follow its window, in order.
    std::vector<bool> follows() const {
        std::vector<bool> out;
        for (const Request& r : requests)
            out.push_back(r.follow);
        return out;
    }

    std::vector<Request> requests;
    std::size_t finished = 0;
};

} // namespace vantorel::test
