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
// Positions run on from one display to the next: kFirst fills 1 to 3, so 55 is digit 4 and 90 is
// digit 5, the last that names a Space.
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
        // Registered here so that the digits hold ids 1 to 9 in each test; what a test registers
        // afterwards follows from id 10.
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
    // The codes do not rise with the digits: 5 is 23 but 6 is 22, and 8 is 28 but 9 is 25. The
    // label check below ties each code back to its digit.
    const std::vector<std::uint32_t> codes = {18, 19, 20, 21, 23, 22, 26, 28, 25};
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(service.registrations[i].keyCode, codes[i]);
        EXPECT_EQ(service.registrations[i].modifiers, 0x1900u);
        // press() passes a digit straight on as an id, so the tests below depend on this equality.
        EXPECT_EQ(service.registrations[i].id.id, i + 1);
        EXPECT_EQ(HotKeyManager::label(codes[i]), std::to_string(i + 1));
    }
}

TEST_F(NumericHotkeysTest, EachDigitSendsTheWindowToTheSpaceAtItsPositionAcrossDisplays) {
    // All five are pressed before one completes, so a press does not wait for the move ahead of
    // it.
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
    // The count in the message adds up all displays: A has 3 and B has 2, so digit 6 is the first
    // one past the end.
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
    // The log and the notifications gather over all cases, so the expected texts gather too and
    // are compared once after the loop. Equal lists mean exactly one notification and one log line
    // for each case.
    std::vector<std::string> bodies, lines;
    for (const Case& c : cases) {
        // An empty list and a list that could not be read need different messages, but both cases
        // hold {}. The suffix (none) in the name tells them apart and turns the second into
        // nullopt.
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
    // Digits 2 and 3 both name existing Spaces, so the position check passes and the focus is what
    // fails.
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
    // Request 1 is digit 5 and Space 90. Completing it before request 0 shows that each outcome is
    // reported with the digit that asked for it, in order of arrival and not of pressing.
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

// Shift with a digit moves and follows; Z takes the last move back, once.
TEST_F(NumericHotkeysTest, ShiftFollowsAndZTakesTheLastMoveBackOnce) {
    NumericHotkeys::registerFollowAndTakeBack(registry);
    // Nine digits, nine digits with shift and Z make 19. Vector index and id differ by one, so
    // index 13 is id 14, which is shift+5, and index 18 is id 19, which is Z.
    ASSERT_EQ(service.registrations.size(), 19u);
    EXPECT_EQ(service.registrations[13].keyCode, 23u); // shift+5
    EXPECT_EQ(service.registrations[13].modifiers, 0x1b00u);
    EXPECT_EQ(service.registrations[18].keyCode, 6u);
    EXPECT_EQ(service.registrations[18].modifiers, 0x1900u);
    EXPECT_EQ(HotKeyManager::label(23, 0x1b00), "\u21E75");
    EXPECT_EQ(HotKeyManager::label(6, 0x1900), "Z");

    press(13); // shift+4: the second display's first Space
    ASSERT_EQ(queue.moves(), (std::vector<std::pair<CGWindowID, CGSSpaceID>>{{kFocused, 55}}));
    EXPECT_EQ(queue.follows(), std::vector<bool>{true});
    queue.complete(0, MoveError::notShown(55, 41));
    EXPECT_THAT(center.bodies(), ElementsAre("Move to Space 4 failed: the window moved, but "
                                             "space 55 is not shown; active=[41]"));

    // What the real queue remembers of a verified move.
    platform.server.windowSpaces[kFocused] = {55};
    // The fields are the window, the Space it left and the Space it reached, so taking this back
    // must send the window from 55 to 7.
    rememberMove(LastMove{kFocused, 7, 55});
    press(19);
    ASSERT_EQ(queue.requests.size(), 2u);
    EXPECT_EQ(queue.moves()[1], (std::pair<CGWindowID, CGSSpaceID>{kFocused, 7}));
    EXPECT_EQ(queue.follows()[1], false);
    // Were this record taken as a new move, the next press would send the window to 55 again. The
    // count of requests has to stay at 2.
    rememberMove(LastMove{kFocused, 55, 7}); // the way back, as the real queue records it
    queue.complete(1);
    press(19); // one step back only
    EXPECT_EQ(queue.requests.size(), 2u);
    // The one body is the earlier notShown message, so a press with nothing left to take back is
    // silent.
    EXPECT_EQ(center.bodies().size(), 1u);
}

TEST_F(NumericHotkeysTest, TakingBackAWindowOrSpaceGoneSaysSoAndMovesNothing) {
    NumericHotkeys::registerFollowAndTakeBack(registry);
    platform.server.windowSpaces[kFocused] = {55};
    rememberMove(LastMove{kFocused, 999, 55});
    press(19);
    // Space 7 still exists but windowSpaces has no entry for 4242, so here the window is reported
    // and not the Space.
    rememberMove(LastMove{4242, 7, 55}); // on no Space: closed
    press(19);
    EXPECT_THAT(queue.requests, IsEmpty());
    EXPECT_THAT(center.bodies(),
                ElementsAre("Taking the last move back failed: space 999 is gone",
                            "Taking the last move back failed: window 4242 is gone"));
}

} // namespace
} // namespace vantorel::test
