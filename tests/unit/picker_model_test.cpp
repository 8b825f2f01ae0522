// The picker model over fakes: what a capture fixes and publishes, and what a
// pick hands to the move queue and reports back.

#include "picker/picker_model.h"
#include "tests/fakes/fake_move_queue.h"
#include "tests/fakes/fake_platform.h"
#include "tests/fakes/fake_services.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vantorel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Two displays; Space ids far from positions.
constexpr CGSSpaceID kActive = 1000000000003;
constexpr CGWindowID kFocused = 8123;
constexpr CGWindowID kForced = 9001;

struct PickerModelTest : ::testing::Test {
    FakePlatform platform;
    CapturingLog log;
    CapturingNotify center;
    ManualMainQueue main;
    FakeMoveQueue queue;
    // Declared after the fakes, so it is created when they are in place and released before they
    // go.
    std::shared_ptr<PickerModel> model = PickerModel::create();
    int published = 0;

    PickerModelTest() {
        platform.server.displays =
            Value::List{fakeDisplay("A", {41, 7, kActive}), fakeDisplay("B", {55})};
        platform.server.active = kActive;
        platform.server.windowList =
            Value::List{fakeWindow(kFocused, "Inbox"), fakeWindow(77, "notes")};
        platform.server.windowSpaces[kFocused] = {41};
        // Window 77 is on two Spaces and is listed under both, so 41 has two windows and 55 has
        // one.
        platform.server.windowSpaces[77] = {41, 55};
        platform.ax.frontmost = 501;
        platform.ax.focusedValue = AXElement{AXElement::Kind::window, 5};
        platform.ax.windowNumber = kFocused;
        platform.ax.titleValue = std::string("Inbox");
        model->observe([this] { ++published; });
    }

    std::vector<std::string> pickerLines() {
        std::vector<std::string> out;
        for (const std::string& line : log.lines())
            if (line.find(" picker: ") != std::string::npos)
                out.push_back(line);
        return out;
    }

    // A failed ASSERT here leaves only this helper; the calling test goes on.
    void expectFreshSnapshot() {
        ASSERT_EQ(model->displays.get().size(), 2u);
        EXPECT_EQ(model->displays.get()[0].spaces.size(), 3u);
        EXPECT_EQ(model->displays.get()[1].spaces.at(0).id, 55u);
        EXPECT_EQ(model->activeSpace.get(), kActive);
        EXPECT_EQ(model->windowsBySpace.get().at(41).size(), 2u);
        EXPECT_EQ(model->windowsBySpace.get().at(55).size(), 1u);
        // A Space without windows has no entry at all, so a reader must use find or count for 7,
        // as at would throw.
        EXPECT_EQ(model->windowsBySpace.get().count(7), 0u);
    }
};

TEST_F(PickerModelTest, CaptureFixesTheFocusedWindowAndPublishesEachPropertyInTurn) {
    model->errorText = std::string("stale");
    // Setting the stale error is itself published, so the count restarts before the capture.
    published = 0;
    model->capture(std::nullopt);
    expectFreshSnapshot();
    ASSERT_TRUE(model->focused.get());
    EXPECT_EQ(model->focused.get()->windowID, kFocused);
    EXPECT_EQ(model->focused.get()->pid, 501);
    EXPECT_EQ(model->errorText.get(), std::nullopt);
    // Five assignments, five notices, equal values included.
    EXPECT_EQ(published, 5);
    EXPECT_THAT(pickerLines(),
                ElementsAre("info picker: capture: OK pid=501 wid=8123 title=Inbox"));
}

// The panel is built between the two steps: everything but the windows is
// current after the first, the windows after the second.
TEST_F(PickerModelTest, CaptureInTwoStepsPublishesTheWindowsLast) {
    // The first step publishes all but the windows and returns the second as a function, which the
    // caller must run for windowsBySpace to be filled. capture() reaches the same end state in one
    // call.
    const std::function<void()> readWindows = model->beginCapture(std::nullopt);
    ASSERT_EQ(model->displays.get().size(), 2u);
    EXPECT_EQ(model->activeSpace.get(), kActive);
    ASSERT_TRUE(model->focused.get());
    EXPECT_EQ(model->focused.get()->windowID, kFocused);
    EXPECT_THAT(model->windowsBySpace.get(), IsEmpty());
    const int beforeWindows = published;
    readWindows();
    EXPECT_EQ(published, beforeWindows + 1);
    expectFreshSnapshot();
}

TEST_F(PickerModelTest, AForcedWindowSkipsTheFocusLookup) {
    // The lookup would fail; it must not even be asked.
    platform.ax.frontmost.reset();
    // Window 9001 is not in the window list and its pid is 0: a forced window is taken as given,
    // without being looked up there.
    model->capture(FocusedWindow{0, kForced, "Title bar clicked"});
    expectFreshSnapshot();
    ASSERT_TRUE(model->focused.get());
    EXPECT_EQ(model->focused.get()->windowID, kForced);
    EXPECT_EQ(model->errorText.get(), std::nullopt);
    EXPECT_THAT(pickerLines(),
                ElementsAre("info picker: capture: FORCED wid=9001 title=Title bar clicked"));

    model->pick(55);
    ASSERT_EQ(queue.requests.size(), 1u);
    EXPECT_EQ(queue.requests[0].windowID, kForced);
    EXPECT_EQ(queue.requests[0].toSpace, 55u);
}

TEST_F(PickerModelTest, FailedLookupsSayWhyAndStillOfferFreshSpaces) {
    struct Case {
        const char* name;
        std::function<void(FakeAccessibility&)> setUp;
        std::string printed;
    };
    const std::vector<Case> cases = {
        {"no frontmost application", [](FakeAccessibility& ax) { ax.frontmost.reset(); },
         "noFrontmostApp"},
        {"accessibility refused",
         [](FakeAccessibility& ax) { ax.focusedError = kAXErrorAPIDisabled; }, "axDenied"},
        {"no window number", [](FakeAccessibility& ax) { ax.windowNumber = 0; },
         "windowIDUnavailable(pid: 501)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // fresh copies the fixture's answers, and setUp then breaks one of them in the copy. The
        // model reads fresh while it lives, so each case has exactly one fault and the fixture's
        // own answers stay whole for the next.
        FakePlatform fresh;
        fresh.server.displays = platform.server.displays;
        fresh.server.active = kActive;
        fresh.server.windowList = platform.server.windowList;
        fresh.server.windowSpaces = platform.server.windowSpaces;
        fresh.ax = platform.ax;
        c.setUp(fresh.ax);
        // Leaves a captured window behind. The failed capture after it must drop that window, or a
        // pick would move the one from the earlier opening.
        model->capture(FocusedWindow{1, 2, "an earlier opening"});
        model->capture(std::nullopt);
        expectFreshSnapshot();
        EXPECT_EQ(model->focused.get(), std::nullopt);
        EXPECT_EQ(model->errorText.get(), "No focused window: " + c.printed);
        EXPECT_EQ(pickerLines().back(), "error picker: capture: FAILED " + c.printed);
    }
}

TEST_F(PickerModelTest, APickWithoutAWindowStartsNoMove) {
    platform.ax.frontmost.reset();
    model->capture(std::nullopt);
    // Space 41 exists, so the missing window alone stops the pick. The error line now replaces the
    // one the capture left.
    model->pick(41);
    EXPECT_THAT(queue.requests, IsEmpty());
    EXPECT_EQ(model->errorText.get(), "No focused window to move");
    EXPECT_EQ(pickerLines().back(), "error picker: pick: no captured window, giving up");
    // Nothing ran on the main queue, so the refusal is reported directly inside pick().
    EXPECT_EQ(main.drain(0), 0u);
    EXPECT_THAT(center.requests(), IsEmpty());
}

TEST_F(PickerModelTest, AFailedMoveIsLoggedShownAndNotified) {
    model->capture(std::nullopt);
    model->pick(7);
    EXPECT_EQ(pickerLines().back(), "info picker: pick: wid=8123 to=7 title=Inbox");
    const MoveError error = MoveError::didNotMove(kFocused, 7, {41});
    queue.finish(error);
    // The outcome reaches the model through the main queue, so it has to be drained before the
    // checks.
    main.drain(1);
    // The same description goes to three places: bare on the error line, after "pick failed: " in
    // the log and after "Move failed: " in the notification.
    EXPECT_EQ(model->errorText.get(), error.description());
    EXPECT_EQ(pickerLines().back(), "error picker: pick failed: " + error.description());
    ASSERT_EQ(center.requests().size(), 1u);
    EXPECT_EQ(center.requests()[0].title, "Vantorel");
    EXPECT_EQ(center.requests()[0].body, "Move failed: " + error.description());
    // The captured window stays.
    EXPECT_EQ(model->focused.get()->windowID, kFocused);
}

TEST_F(PickerModelTest, ACompletionActsOnTheOpeningShownWhenItArrives) {
    // First opening: a pick whose outcome arrives after the next opening.
    model->capture(std::nullopt);
    model->pick(7);
    platform.ax.frontmost.reset();
    model->capture(std::nullopt); // second opening, no window: an error line
    // Without a line present here, finding none after the success would prove nothing.
    ASSERT_TRUE(model->errorText.get());
    queue.finish(); // success clears the new opening's line
    main.drain(1);
    EXPECT_EQ(model->errorText.get(), std::nullopt);

    model->capture(FocusedWindow{0, kForced, "third"});
    model->pick(55);
    // This capture clears the error line, so the text found at the end can only come from the pick
    // of the third opening.
    model->capture(FocusedWindow{0, kForced, "fourth"});
    queue.finish(MoveError::unknownSpace(55)); // failure lands in the fourth opening
    main.drain(1);
    EXPECT_EQ(model->errorText.get(), MoveError::unknownSpace(55).description());
}

TEST_F(PickerModelTest, TwoPicksRunInOrderEachWithItsOwnOutcome) {
    model->capture(std::nullopt);
    model->pick(7);
    // The next opening replaces the captured window while the first move is still waiting. Request
    // 0 must keep 8123, as it was fixed when pick() ran.
    model->capture(FocusedWindow{0, kForced, "second"});
    model->pick(55, /*follow=*/true);
    ASSERT_EQ(queue.requests.size(), 2u);
    EXPECT_EQ(queue.follows(), (std::vector<bool>{false, true}));
    EXPECT_EQ(queue.requests[0].windowID, kFocused);
    EXPECT_EQ(queue.requests[0].toSpace, 7u);
    EXPECT_EQ(queue.requests[1].windowID, kForced);
    EXPECT_EQ(queue.requests[1].toSpace, 55u);

    const MoveError first = MoveError::didNotMove(kFocused, 7, {41});
    // Outcomes are given in the order of the picks: the failure goes to the move to 7, the success
    // to the move to 55.
    queue.finish(first);
    queue.finish();
    main.drain(2);
    EXPECT_EQ(model->errorText.get(), std::nullopt); // the second, successful, came last
    EXPECT_THAT(center.bodies(), ElementsAre("Move failed: " + first.description()));
}

TEST_F(PickerModelTest, ACompletionAfterTheModelIsGoneStillLogsAndNotifies) {
    model->capture(std::nullopt);
    model->pick(7);
    // Drops the fixture's reference while the move is pending. The completion must therefore keep
    // what it needs to log and notify without relying on a live model.
    model.reset();
    queue.finish(MoveError::unknownSpace(7));
    main.drain(1);
    EXPECT_EQ(pickerLines().back(),
              "error picker: pick failed: " + MoveError::unknownSpace(7).description());
    EXPECT_THAT(center.bodies(),
                ElementsAre("Move failed: " + MoveError::unknownSpace(7).description()));
}

} // namespace
} // namespace vantorel::test
