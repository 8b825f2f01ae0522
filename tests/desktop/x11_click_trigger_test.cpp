// The title-bar button grab against a real X server and window manager while
// the main thread does not come back: this test's thread stands in for it and
// never drains the main queue until the end. A grabbed press freezes the
// pointer for every program until it is answered, so it must be answered
// without the main thread, for a click that is ours and for one that is not.

#include "hotkeys/event_tap_adapter.h"
#include "picker/title_bar_click_tap.h"
#include "platform/x11/connection.h"
#include "platform/x11/x11_click_trigger.h"
#include "platform/x11/x11_window_system.h"
#include "spaces/accessibility_adapter.h"
#include "test_desktop.h"
#include "tests/fakes/fake_picker.h"
#include "tests/fakes/fake_services.h"

#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace vantorel::test {
namespace {

class BusyMainThread : public ::testing::Test {
  protected:
    BusyMainThread()
        : desktop(DesktopOptions{.desktops = 2}),
          x(x11::Connection::open(desktop.display().c_str())),
          tapConnection(x11::Connection::open(desktop.display().c_str())), system(x.get()),
          ax(system), trigger(tapConnection.get()), service(trigger) {
        installAccessibility(&ax);
        installEventTapService(&service);
    }
    ~BusyMainThread() override {
        installEventTapService(nullptr);
        installAccessibility(nullptr);
    }

    void run(const std::vector<std::string>& argv) {
        ASSERT_EQ(desktop.runCapture(argv).status, 0) << argv.at(1);
    }

    // Whether the X server moves the pointer for another client: a frozen
    // pointer keeps its place, the motion queued behind the unanswered press.
    bool pointerFollows(int px, int py) {
        run({"xdotool", "mousemove", std::to_string(px), std::to_string(py)});
        return static_cast<bool>(desktop.waitFor(
            [&] {
                x11::Reply<xcb_query_pointer_reply_t> r(xcb_query_pointer_reply(
                    x->xcb(), xcb_query_pointer(x->xcb(), x->root()), nullptr));
                return r && r->root_x == px && r->root_y == py;
            },
            3s));
    }

    std::vector<std::string> recorded(const std::filesystem::path& file) {
        std::vector<std::string> out;
        std::istringstream lines(readFile(file));
        for (std::string line; std::getline(lines, line);)
            out.push_back(line.substr(0, line.find(' ')));
        return out;
    }

    // The client's top-left corner in root coordinates.
    std::pair<int, int> origin(std::uint32_t window) {
        x11::Reply<xcb_translate_coordinates_reply_t> r(xcb_translate_coordinates_reply(
            x->xcb(), xcb_translate_coordinates(x->xcb(), window, x->root(), 0, 0), nullptr));
        return r ? std::pair<int, int>{r->dst_x, r->dst_y} : std::pair<int, int>{-1, -1};
    }

    TestDesktop desktop;
    std::unique_ptr<x11::Connection> x, tapConnection;
    x11::X11WindowSystem system;
    AccessibilityAdapter ax;
    x11::X11ClickTrigger trigger;
    EventTapAdapter service;
    ManualMainQueue main;
    RecordingPicker picker;
};

TEST_F(BusyMainThread, AGrabbedPressIsAnsweredWithoutIt) {
    const std::filesystem::path events = desktop.home() / "events";
    const Window notes = desktop.openWindow({.title = "Notes", .record = events});
    TitleBarClickTap tap;
    tap.install();
    ASSERT_TRUE(tap.installed());
    const auto [cx, cy] = origin(notes.id());
    ASSERT_GE(cy, 5) << "the window has no title bar above its client";

    struct Case {
        const char* what;
        int y;     // the press, relative to the client's top edge
        bool ours; // a title-bar click: consumed, the picker opens later
    };
    const Case cases[] = {{"on the title bar", -5, true}, {"in the window", 40, false}};
    std::size_t heard = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Pressed and held: the press alone is what freezes the pointer.
        run({"xdotool", "mousemove", std::to_string(cx + 30), std::to_string(cy + c.y), "keydown",
             "shift+super", "mousedown", "1"});
        EXPECT_TRUE(pointerFollows(cx + 60, cy + c.y + 3))
            << "the pointer stayed frozen while the main thread was busy";
        if (!c.ours) {
            // Replayed to the window before the main thread had a say.
            EXPECT_TRUE(desktop.waitFor([&] { return recorded(events).size() == heard + 1; }));
            heard += 2;
        }
        run({"xdotool", "mouseup", "1", "keyup", "shift+super"});
    }
    EXPECT_TRUE(desktop.waitFor([&] { return recorded(events).size() == heard; }));
    EXPECT_EQ(recorded(events), (std::vector<std::string>{"press", "release"}))
        << "the title-bar click reached the window";

    // Back on the main thread: the title-bar click opens the picker for Notes.
    EXPECT_TRUE(picker.opened.empty());
    main.drain(1, std::chrono::seconds(5));
    ASSERT_EQ(picker.opened.size(), 1u);
    EXPECT_EQ(picker.opened[0].windowID, notes.id());
}

} // namespace
} // namespace vantorel::test
