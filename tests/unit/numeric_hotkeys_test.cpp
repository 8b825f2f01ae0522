// The nine digit shortcuts over fakes of every seam: which Space each digit
// names across displays, and the one notification each failure gives.

#include "hotkeys/numeric_hotkeys.h"
#include "tests/fakes/fake_hot_keys.h"
#include "tests/fakes/fake_move_queue.h"
#include "tests/fakes/fake_platform.h"
#include "tests/fakes/fake_services.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vantorel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Two displays; ids far from positions.
const std::vector<CGSSpaceID> kFirst = {41, 7, 1000000000003};
const std::vector<CGSSpaceID> kSecond = {55, 90};
constexpr CGWindowID kFocused = 8123;

struct NumericHotkeysTest : ::testing::Test {
    FakePlatform platform;
    CapturingLog log;
    CapturingNotify center;
    ManualMainQueue main; // the notifications' bookkeeping stays on the test's thread
    FakeHotKeyService service;
    FakeMoveQueue queue;
    HotKeyManager registry;

    NumericHotkeysTest() {
        service.manager = &registry;
        platform.server.displays = Value::List{fakeDisplay("A", kFirst), fakeDisplay("B", kSecond)};
        platform.server.types[7] = 4; // a full-screen Space counts like any other
        platform.ax.frontmost = 501;
        platform.ax.focusedValue = AXElement{AXElement::Kind::window, 77};
        platform.ax.windowNumber = kFocused;
        platform.ax.titleValue = std::string("Inbox");
        NumericHotkeys::registerHotkeys(registry);
    }

    // The digit's shortcut is pressed; its id is the digit, as the first registrations.
    void press(std::uint32_t digit) { service.press(digit); }

    std::vector<std::string> ourLogLines() {
        std::vector<std::string> out;
        for (const std::string& line : log.lines())
            if (line.find("NumericHotkeys") != std::string::npos)
                out.push_back(line);
        return out;
    }
};

TEST_F(NumericHotkeysTest, RegistersTheNineDigitsInDigitOrder) {
    ASSERT_EQ(service.registrations.size(), 9u);
    const std::vector<std::uint32_t> codes = {18, 19, 20, 21, 23, 22, 26, 28, 25};
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(service.registrations[i].keyCode, codes[i]);
        EXPECT_EQ(service.registrations[i].modifiers, 0x1900u);
        EXPECT_EQ(service.registrations[i].id.id, i + 1);
        EXPECT_EQ(HotKeyManager::label(codes[i]), std::to_string(i + 1));
    }
}

TEST_F(NumericHotkeysTest, EachDigitSendsTheWindowToTheSpaceAtItsPositionAcrossDisplays) {
    for (std::uint32_t digit = 1; digit <= 5; ++digit)
        press(digit);
    using Move = std::pair<CGWindowID, CGSSpaceID>;
    EXPECT_EQ(queue.moves(), (std::vector<Move>{{kFocused, 41},
                                                {kFocused, 7},
                                                {kFocused, 1000000000003},
                                                {kFocused, 55},
                                                {kFocused, 90}}));
    // Success is silent.
    for (std::size_t i = 0; i < queue.requests.size(); ++i)
        queue.complete(i);
    EXPECT_THAT(center.requests(), IsEmpty());
    EXPECT_THAT(ourLogLines(), IsEmpty());
}

TEST_F(NumericHotkeysTest, ADigitBeyondTheSpacesFailsBeforeLookingAtTheFocus) {
    struct Case {
        const char* name;
        Value::List displays;
        std::uint32_t digit;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"two displays, five Spaces",
         {fakeDisplay("A", kFirst), fakeDisplay("B", kSecond)},
         6,
         "there are only 5 Spaces"},
        {"one display of three", {fakeDisplay("A", kFirst)}, 4, "there are only 3 Spaces"},
        {"a single Space", {fakeDisplay("A", {41})}, 2, "there are only 1 Spaces"},
        {"no Spaces", {}, 1, "there are only 0 Spaces"},
        {"a display without Spaces", {fakeDisplay("A", {})}, 9, "there are only 0 Spaces"},
        {"a list that could not be read (none)",
         {},
         3,
         "the list of Spaces could not be read from the window system"},
    };
    // Were the focus looked up, the message would name its failure instead.
    platform.ax.frontmost.reset();
    std::vector<std::string> bodies, lines;
    for (const Case& c : cases) {
        const bool unreadable = std::string_view(c.name).ends_with("(none)");
        platform.server.displays =
            unreadable ? std::nullopt : std::optional<Value>(Value(c.displays));
        press(c.digit);
        const std::string n = std::to_string(c.digit);
        bodies.push_back("Move to Space " + n + " failed: " + c.message);
        lines.push_back("error general: NumericHotkeys: move to space " + n +
                        " failed: " + c.message);
    }
    EXPECT_EQ(center.bodies(), bodies);
    EXPECT_THAT(center.titles(), ::testing::Each("Vantorel"));
    EXPECT_EQ(ourLogLines(), lines);
    EXPECT_THAT(queue.requests, IsEmpty());
}

TEST_F(NumericHotkeysTest, WithoutAFocusedWindowNothingIsQueued) {
    platform.ax.focusedError = kAXErrorNoValue;
    platform.ax.focusedValue = std::monostate{};
    press(2);
    platform.ax.frontmost.reset();
    press(3);
    EXPECT_THAT(center.bodies(), ElementsAre("Move to Space 2 failed: noFocusedWindow(pid: 501)",
                                             "Move to Space 3 failed: noFrontmostApp"));
    EXPECT_THAT(queue.requests, IsEmpty());
}

TEST_F(NumericHotkeysTest, AFailedMoveIsReportedWithItsDescription) {
    press(1);
    press(5);
    // Nothing is reported until the move's outcome is back.
    EXPECT_THAT(center.bodies(), IsEmpty());
    queue.complete(1, MoveError::unknownSpace(90));
    queue.complete(0, MoveError::didNotMove(kFocused, 41, {7}));
    EXPECT_THAT(
        center.bodies(),
        ElementsAre("Move to Space 5 failed: yabai has no index for CGS space 90",
                    "Move to Space 1 failed: window 8123 did not move to space 41; actual=[7]"));
    EXPECT_THAT(ourLogLines(),
                ElementsAre("error general: NumericHotkeys: move to space 5 failed: yabai has no "
                            "index for CGS space 90",
                            "error general: NumericHotkeys: move to space 1 failed: window 8123 "
                            "did not move to space 41; actual=[7]"));
}

} // namespace
} // namespace vantorel::test
