#pragma once
// The one way tests wait: look at a condition until it holds, within a bound.
//
//     EXPECT_TRUE(waitUntil([&] { return fs::exists(marker); }, 10s));
//
// On time-out, gtest's message names the wait that gave up and how long it
// waited. Header-only and free of gtest, so the test-desktop tools use it too.

#include <algorithm>
#include <chrono>
#include <concepts>
#include <functional>
#include <source_location>
#include <string>
#include <string_view>
#include <thread>

namespace vantorel::test {

using namespace std::chrono_literals;

// What a wait does between two looks at its condition: blocks for at most
// `left`, and may return early when something changed (an X connection turned
// readable, the event loop ran).
using WaitForMore = std::function<void(std::chrono::milliseconds left)>;

// Sleeps `interval` between looks, never past the bound.
inline WaitForMore every(std::chrono::milliseconds interval) {
    return [interval](std::chrono::milliseconds left) {
        std::this_thread::sleep_for(std::min(interval, left));
    };
}

class Waited {
  public:
    Waited(bool met, std::chrono::milliseconds bound, std::source_location where)
        : met_(met), bound_(bound), where_(where) {}

    explicit operator bool() const { return met_; }

    std::string message() const {
        std::string_view file = where_.file_name();
        if (const size_t slash = file.rfind('/'); slash != std::string_view::npos)
            file.remove_prefix(slash + 1);
        return "still false after waiting " + std::to_string(bound_.count()) + " ms at " +
               std::string(file) + ":" + std::to_string(where_.line());
    }

    // Lets EXPECT_TRUE(waitUntil(...)) print message() when the wait gave up.
    // A template so that this header needs no gtest: R is ::testing::AssertionResult.
    template <typename R>
    requires requires(R r, std::string s) {
        R(true);
        r << s;
    }
    operator R() const {
        if (met_)
            return R(true);
        R failure(false);
        failure << message();
        return failure;
    }

  private:
    bool met_;
    std::chrono::milliseconds bound_;
    std::source_location where_;
};

// Looks at `condition` until it holds or `bound` has passed, calling
// `waitForMore` in between. The condition is always looked at at least once.
inline Waited waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound,
                        const WaitForMore& waitForMore,
                        std::source_location where = std::source_location::current()) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        if (condition())
            return {true, bound, where};
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left <= 0ms)
            return {false, bound, where};
        waitForMore(left);
    }
}

// Polls every `interval`.
inline Waited waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound,
                        std::chrono::milliseconds interval = 10ms,
                        std::source_location where = std::source_location::current()) {
    return waitUntil(condition, bound, every(interval), where);
}

} // namespace vantorel::test
