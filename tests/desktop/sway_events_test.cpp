// Events from a real headless sway on a subscribed connection of their own.

#include "platform/sway/ipc.h"
#include "sway_desktop.h"

#include <gtest/gtest.h>

using namespace vantorel;
using namespace vantorel::test;
using json = nlohmann::json;

namespace {

// Reads events until one satisfies `match`, within the bound.
bool receives(sway::IpcEventStream& stream, const std::function<bool(const sway::IpcEvent&)>& match,
              std::chrono::milliseconds bound = 5s) {
    // The deadline is fixed once, so events that do not match cannot stretch the bound; each wait
    // below gets only the time still left.
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
        // Rounding up turns a remainder of 0.4 ms into a wait of 1 ms, where a truncating cast
        // would give 0.
        auto events = stream.waitForEvents(std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now()));
        // A failed wait ends the search at once, so false means either an error or that the bound
        // ran out.
        if (!events)
            return false;
        // The rest of a batch is dropped once one event matches, so a later call cannot find an
        // event that came along with an earlier match.
        for (const sway::IpcEvent& e : events.value())
            if (match(e))
                return true;
    }
    return false;
}

} // namespace

TEST(SwayEventsTest, WindowMovesAndBoundKeysArriveAsEvents) {
    using sway::EventType;
    if (auto why = SwayDesktop::unavailable())
        GTEST_SKIP() << "sway tests skipped: " << *why;
    SwayDesktop desktop({.workspaces = 2});
    auto stream = sway::IpcEventStream::subscribe(
        desktop.swaySocket(), {EventType::window, EventType::binding, EventType::tick});
    ASSERT_TRUE(stream) << sway::printed(stream.error());

    // sway sends a first tick to whoever subscribes to ticks.
    EXPECT_TRUE(receives(stream.value(), [](const sway::IpcEvent& e) {
        return e.is(EventType::tick) && e.payload.value("first", false);
    }));

    const SwayWindow& one = desktop.initialWindows().at(0);
    desktop.command("[con_id=" + std::to_string(one.id) + "] move container to workspace number 2");
    EXPECT_TRUE(receives(stream.value(), [&](const sway::IpcEvent& e) {
        // The type and change are tested first because operator[] on a const json needs the key to
        // be there, and only window events are known to carry a container.
        return e.is(EventType::window) && e.payload.value("change", "") == "move" &&
               e.payload["container"].value("id", 0u) == one.id;
    }));

    if (system("command -v wtype >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "wtype is not installed: the key press is not tried";
    // A combination bound at run time; its press arrives as a binding event.
    desktop.command("bindsym --no-repeat Ctrl+Mod1+Mod4+3 nop vantorel-3");
    // wtype presses with -M and releases with -m, so the three modifiers are held around the 3 and
    // let go in reverse order.
    const RunResult typed = desktop.runCapture({"wtype", "-M", "ctrl", "-M", "alt", "-M", "logo",
                                                "3", "-m", "logo", "-m", "alt", "-m", "ctrl"});
    ASSERT_EQ(typed.status, 0) << typed.err;
    EXPECT_TRUE(receives(stream.value(), [](const sway::IpcEvent& e) {
        return e.is(EventType::binding) && e.payload.value("change", "") == "run" &&
               e.payload["binding"].value("command", "") == "nop vantorel-3";
    }));
}
