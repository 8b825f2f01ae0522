// The title-bar click over fakes of the event tap, the accessibility tree and
// the picker: which clicks are consumed and open the picker for which window.

#include "picker/title_bar_click_tap.h"
#include "picker/window_at_point.h"
#include "tests/fakes/fake_picker.h"
#include "tests/fakes/fake_platform.h"
#include "tests/fakes/fake_services.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>

namespace vantorel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Drives TitleBarClickTap without real mouse events by standing in for the service that creates
// event taps. Installing the tap hands its callback and user data to the fake, and the fixture
// then calls that callback with made-up presses and releases. A consumed press answers null and
// queues the opening of the picker, which happens only once the main queue is drained. The fakes
// have to be in place before install() runs, and several tests edit the shared accessibility tree,
// so cases that loop must undo what they change.
class FakeEventTaps : public EventTapService {
  public:
    bool refuse = false;
    Callback callback = nullptr;
    void* userData = nullptr;
    std::uint64_t mask = 0;
    int settingsOpened = 0;
    // Only its address matters: it is a non-null handle that tapCreate can return and deliver can
    // pass back.
    int token = 0;

    TapRef tapCreate(std::uint64_t m, Callback cb, void* data) override {
        // A refusal returns before anything is stored, so callback stays null and no event can be
        // delivered.
        if (refuse)
            return nullptr;
        mask = m;
        callback = cb;
        userData = data;
        return &token;
    }
    void openInputMonitoringSettings() override { ++settingsOpened; }

    // Registers itself on construction and unregisters on destruction, so no pointer to a dead
    // fake stays behind for the next test.
    FakeEventTaps() { installEventTapService(this); }
    ~FakeEventTaps() override { installEventTapService(nullptr); }
};

constexpr std::uint64_t kCmdShift = kEventFlagMaskCommand | kEventFlagMaskShift;
// These are keys into the fake tree, not window numbers: the window under key 40 carries the
// number 8123, and that is what the picker must receive.
constexpr uint64_t kWindow = 40, kTitleText = 41, kMenuItem = 90;

// Members are destroyed in reverse order, so the tap, declared last, goes while the fakes it was
// used with still exist.
struct TitleBarClickTapTest : ::testing::Test {
    CapturingLog log;
    CapturingNotify center;
    ManualMainQueue main;
    FakeAccessibility tree;
    FakeEventTaps taps;
    RecordingPicker picker;
    TitleBarClickTap tap;

    TitleBarClickTapTest() {
        installAccessibility(&tree);
        // A window at (100, 50), 400 × 300, with a text inside its title bar;
        // a menu item whose ancestors hold no window.
        tree.nodes[kWindow] = {"AXWindow", std::nullopt, Rect{100, 50, 400, 300},
                               4242,       8123,         "notes.txt"};
        // The second argument is the parent. A hit on the text has to climb one step to reach the
        // window, while the menu item ends at a menu bar without a parent.
        tree.nodes[kTitleText] = FakeAccessibility::node("AXStaticText", kWindow);
        tree.nodes[kMenuItem] = FakeAccessibility::node("AXMenuItem", 91);
        tree.nodes[91] = FakeAccessibility::node("AXMenuBar", std::nullopt);
        tree.atPoint = kTitleText;
        tap.install();
    }
    ~TitleBarClickTapTest() override { installAccessibility(nullptr); }

    // Delivers one event as the tap would; true when it was let through.
    bool deliver(std::uint32_t type, std::uint64_t flags, double x, double y) {
        const TapEvent event{flags, x, y};
        // The callback's answer decides the event's fate: null drops it, the same pointer lets it
        // through. Any third value fails the check below.
        const TapEvent* out = taps.callback(&taps.token, type, &event, taps.userData);
        EXPECT_TRUE(out == nullptr || out == &event);
        return out == &event;
    }
    bool down(std::uint64_t flags, double x, double y) {
        return deliver(kEventLeftMouseDown, flags, x, y);
    }
    // The release carries no modifiers and lies far from the window, so swallowing it cannot
    // depend on either.
    bool up() { return deliver(kEventLeftMouseUp, 0, 0, 0); }
};

TEST_F(TitleBarClickTapTest, ACommandShiftClickInTheTopBandOpensThePickerAndIsConsumed) {
    ASSERT_TRUE(tap.installed());
    EXPECT_EQ(taps.mask, kLeftMouseEventsMask);
    // The point is 10 below the window's top edge at 50, well inside the band.
    EXPECT_FALSE(down(kCmdShift, 300, 60));
    // Opened through the main queue, after the click was answered.
    EXPECT_THAT(picker.opened, IsEmpty());
    main.drain(1);
    ASSERT_EQ(picker.opened.size(), 1u);
    EXPECT_EQ(picker.opened[0].windowID, 8123u);
    EXPECT_EQ(picker.opened[0].pid, 4242);
    EXPECT_EQ(picker.opened[0].title, "notes.txt");
    EXPECT_THAT(tree.timeouts, ::testing::Each(0.25f));
    EXPECT_THAT(log.lines(), ElementsAre("info general: TitleBarClickTap installed",
                                         "info general: tap: ⌘⇧click wid=8123 pid=4242"));

    // The release is dropped once; the next click goes through in full.
    EXPECT_TRUE(tap.swallowNextUp());
    // The application never saw the press, so it must not see the release either. Dropping it also
    // ends the swallowing, otherwise the release of the plain click below would be lost.
    EXPECT_FALSE(up());
    EXPECT_TRUE(down(0, 300, 60));
    EXPECT_TRUE(up());
}

TEST_F(TitleBarClickTapTest, WhichClicksCount) {
    struct Case {
        const char* name;
        std::uint64_t flags;
        double x, y;
        bool consumed;
    };
    // The band includes both ends: 82 - 50 = 32 counts, 83 - 50 = 33 does not. Across, the right
    // edge is excluded: 100 + 400 = 500 is already outside. Extra modifiers do no harm, as only
    // command and shift have to be present.
    const std::vector<Case> cases = {
        {"top edge", kCmdShift, 300, 50, true},
        {"32 below the top", kCmdShift, 300, 82, true},
        {"33 below the top", kCmdShift, 300, 83, false},
        {"with option and control too", kCmdShift | kEventFlagMaskAlternate | kEventFlagMaskControl,
         300, 60, true},
        {"left edge inside", kCmdShift, 100, 60, true},
        {"right edge outside", kCmdShift, 500, 60, false},
        {"above the window", kCmdShift, 300, 49, false},
        {"command alone", kEventFlagMaskCommand, 300, 60, false},
        {"shift alone", kEventFlagMaskShift, 300, 60, false},
        {"no modifiers", 0, 300, 60, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The modifiers are to be checked before accessibility is asked, so ordinary clicks cost
        // no request to another application.
        const int before = tree.requests;
        EXPECT_EQ(down(c.flags, c.x, c.y), !c.consumed);
        if ((c.flags & kCmdShift) != kCmdShift) {
            EXPECT_EQ(tree.requests, before) << "asked accessibility for a plain click";
        }
        // Uses up the pending release, so that each case starts with nothing left to swallow.
        if (c.consumed) {
            EXPECT_FALSE(up());
        }
    }
}

TEST_F(TitleBarClickTapTest, ClicksWhereNoUsableWindowIsFoundPassThrough) {
    struct Case {
        const char* name;
        std::function<void(FakeAccessibility&)> setUp;
        std::optional<std::string> logged;
    };
    // An empty last field means the miss must stay silent. Only a window that was found with a
    // frame but has no number is worth an error line.
    const std::vector<Case> cases = {
        {"nothing answers at the point", [](FakeAccessibility& t) { t.atPoint.reset(); }, {}},
        {"a menu item: no window among its ancestors",
         [](FakeAccessibility& t) { t.atPoint = kMenuItem; },
         {}},
        {"a window without a frame",
         [](FakeAccessibility& t) { t.nodes[kWindow].frame.reset(); },
         {}},
        {"a window without a number", [](FakeAccessibility& t) { t.nodes[kWindow].windowID = 0; },
         "error general: tap: AX window under click has no window id (pid=4242)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The setup functions edit the fixture's tree in place, so the window and the hit element
        // are saved here and put back after each case.
        FakeAccessibility::Node window = tree.nodes[kWindow];
        const auto at = tree.atPoint;
        c.setUp(tree);
        const std::size_t lines = log.lines().size();
        EXPECT_TRUE(down(kCmdShift, 300, 60));
        if (c.logged) {
            EXPECT_EQ(log.lines().back(), *c.logged);
        } else {
            EXPECT_EQ(log.lines().size(), lines);
        }
        tree.nodes[kWindow] = window;
        tree.atPoint = at;
    }
    // Nothing may be waiting in the main queue either, or a picker could still open later.
    EXPECT_EQ(main.drain(0), 0u);
    EXPECT_THAT(picker.opened, IsEmpty());
}

TEST_F(TitleBarClickTapTest, TheWindowIsSoughtAmongTheElementAndSevenAncestors) {
    // A chain of elements 100 (hit) -> 101 -> ... ; the window sits at depth `d`.
    for (int depth : {7, 8}) {
        SCOPED_TRACE(depth);
        // With depth 7 the groups are 100 to 106 and the window is 107, the seventh ancestor,
        // which is still found. With depth 8 the loop overwrites 107 with a group and the window
        // moves to 108, one step too far.
        for (int i = 0; i < depth; ++i)
            tree.nodes[100 + i] = FakeAccessibility::node("AXGroup", uint64_t(100 + i + 1));
        tree.nodes[100 + depth] = tree.nodes[kWindow];
        tree.atPoint = 100;
        // down() is true when the click passes through, so this expects the window to be missed at
        // depth 8 only.
        EXPECT_EQ(down(kCmdShift, 300, 60), depth == 8);
        if (depth == 7) {
            EXPECT_FALSE(up());
        }
    }
}

TEST_F(TitleBarClickTapTest, AnUnreadableTitleIsCapturedEmpty) {
    // Unlike a missing frame or window number, a missing title or pid does not stop the picker:
    // the number alone identifies the window, and the gaps become an empty string and 0.
    tree.nodes[kWindow].title.reset();
    tree.nodes[kWindow].pid = 0; // unreadable pid: 0
    EXPECT_FALSE(down(kCmdShift, 300, 60));
    main.drain(1);
    ASSERT_EQ(picker.opened.size(), 1u);
    EXPECT_EQ(picker.opened[0].title, "");
    EXPECT_EQ(picker.opened[0].pid, 0);
}

// Does without the fixture, whose constructor installs the tap at once; here refuse has to be set
// before install().
TEST(TitleBarClickTapRefused, TellsTheUserOnceAndNeverTaps) {
    CapturingLog log;
    CapturingNotify center;
    ManualMainQueue main;
    FakeEventTaps taps;
    taps.refuse = true;
    TitleBarClickTap tap;
    tap.install();
    EXPECT_FALSE(tap.installed());
    EXPECT_THAT(log.lines(),
                ElementsAre("error general: CGEventTap failed; Input Monitoring likely denied"));
    EXPECT_THAT(center.bodies(),
                ElementsAre("Grant Input Monitoring to enable ⌘⇧ click on title bars."));
    EXPECT_EQ(center.titles(), std::vector<std::string>{"Vantorel"});
    // One failed install gives one log line, one notification and one opening of the settings.
    EXPECT_EQ(taps.settingsOpened, 1);
}

} // namespace
} // namespace vantorel::test
