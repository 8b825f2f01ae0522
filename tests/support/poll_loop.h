#pragma once
// A small poll loop standing in for the application's event loop, for tests
// of the seams that read their own connections.

#include "platform/platform.h"

#include <chrono>
#include <functional>
#include <map>
#include <poll.h>
#include <utility>
#include <vector>

namespace vantorel::test {

class PollLoop final : public EventLoop {
  public:
    void watch(int fd, std::function<bool()> readable, std::function<void()> idle) override {
        watched_[fd] = {std::move(readable), std::move(idle)};
    }
    void unwatch(int fd) override { watched_.erase(fd); }

    std::size_t watched() const { return watched_.size(); }

    // Serves what is already queued (the idle calls), then waits up to `bound`
    // for the descriptors and serves each readable one once.
    void turn(std::chrono::milliseconds bound) {
        std::vector<pollfd> fds;
        for (const auto& [fd, calls] : watched_) {
            if (calls.idle)
                calls.idle();
            fds.push_back({fd, POLLIN, 0});
        }
        if (fds.empty() || ::poll(fds.data(), fds.size(), int(bound.count())) <= 0)
            return;
        for (const pollfd& p : fds)
            if (p.revents && watched_.count(p.fd) && !watched_.at(p.fd).readable())
                watched_.erase(p.fd);
    }

    // Runs turns until `done` holds, within the bound.
    bool runUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds bound = std::chrono::seconds(5)) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (!done() && std::chrono::steady_clock::now() < deadline)
            turn(std::chrono::milliseconds(50));
        return done();
    }

  private:
    struct Calls {
        std::function<bool()> readable;
        std::function<void()> idle;
    };
    std::map<int, Calls> watched_;
};

} // namespace vantorel::test
