// The Grid's drag payload and its model over fakes: what a refresh publishes
// and in which order, and what every completed move leads to.

#include "grid/grid_model.h"
#include "grid/window_drag.h"
#include "tests/fakes/fake_desktop_changes.h"
#include "tests/fakes/fake_move_queue.h"
#include "tests/fakes/fake_platform.h"
#include "tests/fakes/fake_services.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <utility>

namespace vantorel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(WindowDragTest, RoundTripsEveryIdInCompactJson) {
    struct Case {
        CGWindowID id;
        const char* json;
    };
    for (const Case& c : {Case{0, R"({"windowID":0})"}, Case{1, R"({"windowID":1})"},
                          Case{2147483659u, R"({"windowID":2147483659})"},
                          Case{4294967295u, R"({"windowID":4294967295})"}}) {
        const std::string encoded = WindowDrag{c.id}.encode();
        EXPECT_EQ(encoded, c.json);
        EXPECT_EQ(WindowDrag::decode(encoded), WindowDrag{c.id}) << c.json;
    }
}

TEST(WindowDragTest, DecodesOnlyAnObjectWithAnUnsigned32BitWindowID) {
    struct Case {
        const char* json;
        std::optional<CGWindowID> id;
    };
    const Case cases[] = {
        {R"({"windowID":-1})", std::nullopt},
        {R"({"windowID":1.5})", std::nullopt},
        {R"({"windowID":4294967296})", std::nullopt},
        {R"({"windowID":18446744073709551616})", std::nullopt},
        {R"({"windowID":"7"})", std::nullopt},
        {R"({"windowID":null})", std::nullopt},
        {R"({"windowID":true})", std::nullopt},
        {R"({})", std::nullopt},
        {R"({"windowId":7})", std::nullopt},
        {R"([{"windowID":7}])", std::nullopt},
        {R"(7)", std::nullopt},
        {R"({"windowID":7)", std::nullopt},
        {"", std::nullopt},
        // Extra members are ignored; a whole number keeps its value however written.
        {R"({"other":"x","windowID":7,"more":[1]})", 7},
        {R"({"windowID":7.0})", 7},
        {R"( { "windowID" : 4294967295 } )", 4294967295u},
    };
    for (const Case& c : cases) {
        const auto decoded = WindowDrag::decode(c.json);
        if (c.id)
            EXPECT_EQ(decoded, WindowDrag{*c.id}) << c.json;
        else
            EXPECT_FALSE(decoded) << c.json << " gave " << decoded->windowID;
    }
}

// Two displays whose Space ids are far from their positions; three windows,
// one of them on two Spaces.
struct GridModelTest : ::testing::Test {
    GridModelTest() {
        fake.server.displays =
            Value::List{fakeDisplay("left", {41, 7}), fakeDisplay("right", {55})};
        fake.server.active = 55;
        fake.server.windowList =
            Value::List{fakeWindow(301, "a"), fakeWindow(302, "b"), fakeWindow(303, "")};
        fake.server.windowSpaces = {{301, {41}}, {302, {7, 55}}, {303, {55}}};
        model->observe([this] {
            notifications.push_back({model->displays.get().size(),
                                     model->windowsBySpace.get().size(), model->activeSpace.get()});
        });
    }

    std::size_t refreshes() const { return notifications.size() / 3; }

    struct Seen {
        std::size_t displays, spacesWithWindows;
        CGSSpaceID active;
        bool operator==(const Seen&) const = default;
    };

    FakePlatform fake;
    FakeDesktopChanges changes;
    FakeMoveQueue queue;
    CapturingLog log;
    CapturingNotify notify;
    ManualMainQueue mainQueue;
    std::shared_ptr<GridModel> model = GridModel::create(GridPacing::immediate());
    std::vector<Seen> notifications;
};

TEST_F(GridModelTest, StartsEmptyAndReadsNothing) {
    EXPECT_THAT(model->displays.get(), IsEmpty());
    EXPECT_THAT(model->windowsBySpace.get(), IsEmpty());
    EXPECT_EQ(model->activeSpace.get(), 0u);
    EXPECT_THAT(fake.server.connsSeen, IsEmpty());
}

TEST_F(GridModelTest, RefreshPublishesDisplaysThenWindowsThenActiveSpace) {
    model->refresh();
    // Each notification comes before its assignment: the values seen show the order.
    EXPECT_THAT(notifications, ElementsAre(Seen{0, 0, 0}, Seen{2, 0, 0}, Seen{2, 3, 0}));
    ASSERT_EQ(model->displays.get().size(), 2u);
    EXPECT_EQ(model->displays.get()[1].spaces.at(0).id, 55u);
    EXPECT_EQ(model->activeSpace.get(), 55u);
    const auto& bySpace = model->windowsBySpace.get();
    ASSERT_EQ(bySpace.count(55), 1u);
    std::vector<CGWindowID> on55;
    for (const WindowRecord& r : bySpace.at(55))
        on55.push_back(r.windowID);
    EXPECT_THAT(on55, ElementsAre(302, 303));
    EXPECT_EQ(bySpace.at(7).at(0).windowID, 302u);
}

TEST_F(GridModelTest, FailedMoveIsLoggedAndShownThenRefreshesOnce) {
    model->move(302, 41);
    ASSERT_EQ(queue.requests.size(), 1u);
    EXPECT_EQ(queue.requests[0].windowID, 302u);
    EXPECT_EQ(queue.requests[0].toSpace, 41u);
    EXPECT_EQ(refreshes(), 0u); // nothing happens until the move completes

    const MoveError error = MoveError::didNotMove(302, 41, {7, 55});
    queue.complete(0, error);
    EXPECT_THAT(log.lines(),
                ElementsAre("error general: Grid.move failed: " + error.description()));
    EXPECT_THAT(notify.titles(), ElementsAre("Vantorel"));
    EXPECT_THAT(notify.bodies(), ElementsAre("Grid move failed: " + error.description()));
    EXPECT_EQ(notifications.size(), 3u);
    EXPECT_EQ(model->activeSpace.get(), 55u);
}

TEST_F(GridModelTest, EveryCompletedMoveRefreshesOnceAndSuccessShowsNothing) {
    model->move(301, 55);
    model->move(303, 7);
    ASSERT_EQ(queue.requests.size(), 2u);
    queue.complete(0);
    EXPECT_EQ(refreshes(), 1u);
    queue.complete(1, MoveError::unknownSpace(7));
    EXPECT_EQ(refreshes(), 2u);
    EXPECT_EQ(notifications.size(), 6u);
    EXPECT_THAT(notify.bodies(), ElementsAre(::testing::StartsWith("Grid move failed: ")));
}

TEST_F(GridModelTest, MoveCompletingAfterTheModelIsGoneOnlyReports) {
    model->move(301, 7);
    model.reset();
    queue.complete(0, MoveError::unknownSpace(7));
    EXPECT_THAT(notify.bodies(), ElementsAre(::testing::StartsWith("Grid move failed: ")));
    EXPECT_THAT(notifications, IsEmpty());
}

TEST_F(GridModelTest, ChangesSeenWhileFollowingBecomeOneRefreshPerTurn) {
    model->follow();
    EXPECT_EQ(changes.starts, 1);
    EXPECT_EQ(refreshes(), 0u); // following reads nothing by itself

    // A burst (the window manager sets several properties per move) before the
    // queue runs: one refresh, which sees the window where it went.
    fake.server.windowSpaces[301] = {55};
    for (int i = 0; i < 5; ++i)
        changes.fire();
    EXPECT_EQ(refreshes(), 0u);
    EXPECT_EQ(mainQueue.drain(0), 1u);
    EXPECT_EQ(refreshes(), 1u);
    EXPECT_EQ(model->windowsOn(55).size(), 3u);
    EXPECT_TRUE(model->windowsOn(41).empty());

    // The next turn's changes get a refresh of their own.
    changes.fire();
    changes.fire();
    EXPECT_EQ(mainQueue.drain(0), 1u);
    EXPECT_EQ(refreshes(), 2u);
    EXPECT_EQ(mainQueue.drain(0), 0u);
}

std::vector<CGWindowID> idsOn(const GridModel& model, CGSSpaceID space) {
    std::vector<CGWindowID> ids;
    for (const WindowRecord& r : model.windowsOn(space))
        ids.push_back(r.windowID);
    return ids;
}

TEST_F(GridModelTest, MovesReadOnlyTheMovedWindowsSpacesAndKeepTheirPlaces) {
    model->refresh();
    model->follow();
    notifications.clear();
    // A full read would now find no windows at all.
    fake.server.windowList.reset();
    const int spacesCalls = fake.server.spacesCalls;
    fake.server.windowSpaces[303] = {41};
    fake.server.windowSpaces[301] = {7, 55};
    fake.server.windowSpaces[302] = {};
    for (CGWindowID moved : {303u, 301u, 303u, 302u})
        changes.fire({DesktopChange::Kind::windowSpaces, moved});
    EXPECT_EQ(mainQueue.drain(0), 1u);

    EXPECT_EQ(fake.server.spacesCalls - spacesCalls, 3);
    EXPECT_EQ(notifications.size(), 1u); // the windows only
    EXPECT_THAT(idsOn(*model, 41), ElementsAre(303));
    EXPECT_THAT(idsOn(*model, 7), ElementsAre(301));
    EXPECT_THAT(idsOn(*model, 55), ElementsAre(301)); // front-most first, as listed
    EXPECT_EQ(model->windowsBySpace.get().size(), 3u);
    EXPECT_THAT(model->windowsOn(55).at(0).spaceIDs, ElementsAre(7, 55));
}

std::vector<std::string> titlesOn(const GridModel& model, CGSSpaceID space) {
    std::vector<std::string> titles;
    for (const WindowRecord& r : model.windowsOn(space))
        titles.push_back(r.title);
    return titles;
}

// A rename reads the renamed windows alone, a window gone is dropped without a
// read; the windows left keep their places. A window that came is read alone
// and placed by the list's order, which then orders all.
TEST_F(GridModelTest, RenamedOrNewWindowsAreReadAloneAndWindowsGoneAreDroppedUnread) {
    using Kind = DesktopChange::Kind;
    struct Case {
        const char* what;
        std::vector<DesktopChange> changes;
        // The list as the window server now gives it, by id and title.
        std::vector<std::pair<CGWindowID, std::string>> listed;
        std::map<CGWindowID, std::vector<CGSSpaceID>> spaces;
        int spacesRead;
        std::vector<std::string> on7, on41, on55;
        std::optional<std::vector<CGWindowID>> order = std::nullopt;
    };
    const Case cases[] = {
        {"renamed",
         {{Kind::windowTitle, 302}},
         {{301, "a"}, {302, "b2"}, {303, ""}},
         {},
         1,
         {"b2"},
         {"a"},
         {"b2", ""}},
        {"gone, and a window never listed gone or renamed",
         {{Kind::windowGone, 303}, {Kind::windowGone, 999}, {Kind::windowTitle, 998}},
         {{301, "a"}, {302, "b"}},
         {},
         0,
         {"b"},
         {"a"},
         {"b"}},
        {"moved and renamed at once: read once",
         {{Kind::windowSpaces, 301}, {Kind::windowTitle, 301}, {Kind::windowTitle, 301}},
         {{301, "a2"}, {302, "b"}, {303, ""}},
         {{301, {55}}},
         1,
         {"b"},
         {},
         {"a2", "b", ""}},
        {"renamed, and no longer listed when read",
         {{Kind::windowTitle, 302}},
         {{301, "a"}, {303, ""}},
         {},
         0,
         {},
         {"a"},
         {""}},
        {"renamed and gone at once",
         {{Kind::windowTitle, 302}, {Kind::windowGone, 302}},
         {{301, "a"}, {302, "b2"}, {303, ""}},
         {},
         0,
         {},
         {"a"},
         {""}},
        {"came, and the others restacked",
         {{Kind::windowAdded, 304}, {Kind::windowAdded, 304}},
         {{303, ""}, {304, "d"}, {302, "b"}, {301, "a"}},
         {{304, {55}}},
         1,
         {"b"},
         {"a"},
         {"", "d", "b"},
         std::vector<CGWindowID>{303, 900, 304, 302, 301}},
        {"came, while another left the list untold",
         {{Kind::windowAdded, 304}},
         {{304, "d"}, {301, "a"}},
         {{304, {7}}},
         1,
         {"d"},
         {"a"},
         {},
         std::vector<CGWindowID>{304, 301}},
    };
    for (const Case& c : cases) {
        fake.server.windowList =
            Value::List{fakeWindow(301, "a"), fakeWindow(302, "b"), fakeWindow(303, "")};
        fake.server.windowSpaces = {{301, {41}}, {302, {7, 55}}, {303, {55}}};
        model->refresh();
        model->follow();
        notifications.clear();
        Value::List listed;
        for (const auto& [id, title] : c.listed)
            listed.push_back(fakeWindow(id, title));
        fake.server.windowList = Value(std::move(listed));
        for (const auto& [id, spaces] : c.spaces)
            fake.server.windowSpaces[id] = spaces;
        fake.server.order = c.order;
        const int spacesCalls = fake.server.spacesCalls;
        for (const DesktopChange& change : c.changes)
            changes.fire(change);
        EXPECT_EQ(mainQueue.drain(0), 1u) << c.what;

        EXPECT_EQ(notifications.size(), 1u) << c.what << ": the windows only, once";
        EXPECT_EQ(fake.server.spacesCalls - spacesCalls, c.spacesRead) << c.what;
        EXPECT_EQ(titlesOn(*model, 7), c.on7) << c.what;
        EXPECT_EQ(titlesOn(*model, 41), c.on41) << c.what;
        EXPECT_EQ(titlesOn(*model, 55), c.on55) << c.what;
        model->unfollow();
    }
}

// The window list gained the window between the read of its order and the
// read of the window: a refresh places it.
TEST_F(GridModelTest, AWindowListedAfterItsOrderWasReadIsPlacedByARefresh) {
    model->refresh();
    model->follow();
    notifications.clear();
    fake.server.windowList = Value::List{fakeWindow(301, "a"), fakeWindow(302, "b"),
                                         fakeWindow(303, ""), fakeWindow(304, "d")};
    fake.server.windowSpaces[304] = {41};
    fake.server.order = std::vector<CGWindowID>{301, 302, 303};
    changes.fire({DesktopChange::Kind::windowAdded, 304});
    EXPECT_EQ(mainQueue.drain(0), 1u);
    EXPECT_EQ(refreshes(), 1u);
    EXPECT_EQ(titlesOn(*model, 41), (std::vector<std::string>{"a", "d"}));
}

TEST_F(GridModelTest, AnythingElseOrAWindowNotListedRefreshesEverything) {
    using Kind = DesktopChange::Kind;
    struct Case {
        const char* what;
        std::vector<DesktopChange> changes;
    };
    const Case cases[] = {
        {"anything", {{Kind::anything, 0}}},
        {"a move, then anything", {{Kind::windowSpaces, 301}, {Kind::anything, 0}}},
        {"anything, then a move", {{Kind::anything, 0}, {Kind::windowSpaces, 301}}},
        {"a window not listed", {{Kind::windowSpaces, 301}, {Kind::windowSpaces, 999}}},
        {"a window gone, then anything", {{Kind::windowGone, 301}, {Kind::anything, 0}}},
        {"a window came, its place not told alone", {{Kind::windowAdded, 304}}},
    };
    for (const Case& c : cases) {
        model->refresh();
        model->follow();
        notifications.clear();
        for (const DesktopChange& change : c.changes)
            changes.fire(change);
        EXPECT_EQ(mainQueue.drain(0), 1u) << c.what;
        EXPECT_EQ(refreshes(), 1u) << c.what;
        model->unfollow();
    }
    // More moves at once than are worth reading one by one: one batched read.
    model->refresh();
    model->follow();
    notifications.clear();
    for (CGWindowID id = 0; id < 40; ++id)
        changes.fire({Kind::windowSpaces, id % 2 ? 301u : 302u + id});
    mainQueue.drain(0);
    EXPECT_EQ(refreshes(), 1u);
}

TEST_F(GridModelTest, UnfollowingStopsWatchingAndDropsThePendingRefresh) {
    model->follow();
    changes.fire();
    model->unfollow();
    model->unfollow();
    EXPECT_EQ(changes.stops, 1);
    EXPECT_FALSE(changes.watching());
    mainQueue.drain(0);
    EXPECT_EQ(refreshes(), 0u);

    // Shown again before that refresh ran: the one already queued serves both.
    model->follow();
    changes.fire();
    model->unfollow();
    model->follow();
    changes.fire();
    EXPECT_EQ(mainQueue.drain(0), 1u);
    EXPECT_EQ(refreshes(), 1u);
    EXPECT_EQ(changes.starts, 3);
}

// "Show Grid…" on a Grid already shown asks the seam to start again: a watch the window system
// dropped meanwhile is opened anew, and the changes it then reports are followed.
TEST_F(GridModelTest, FollowingAgainWhileFollowingStartsTheWatchAgain) {
    model->follow();
    model->follow();
    EXPECT_EQ(changes.starts, 2);
    EXPECT_EQ(changes.stops, 0);
    changes.fire();
    EXPECT_EQ(mainQueue.drain(0), 1u);
    EXPECT_EQ(refreshes(), 1u);
}

TEST_F(GridModelTest, AModelGoneWhileFollowingStopsWatchingAndRefreshesNothing) {
    model->follow();
    changes.fire();
    model.reset();
    EXPECT_EQ(changes.stops, 1);
    EXPECT_FALSE(changes.watching());
    EXPECT_EQ(mainQueue.drain(0), 1u);
    EXPECT_THAT(notifications, IsEmpty());
}

// The pacing the Grid runs with: the timer and the read each on a thread of their own, what
// they come to on the main queue.
TEST_F(GridModelTest, TheBackgroundPacingReadsAwayAndPublishesOnTheMainQueue) {
    model = GridModel::create(GridPacing::background());
    model->refresh();
    model->follow();
    fake.server.windowSpaces[301] = {55};
    changes.fire();
    EXPECT_EQ(mainQueue.drain(1), 1u); // the debounce's end: the read begins
    EXPECT_EQ(mainQueue.drain(1), 1u); // the read done: published
    EXPECT_EQ(model->windowsOn(55).size(), 3u);
    EXPECT_TRUE(model->windowsOn(41).empty());
    EXPECT_EQ(model->updatesBegun(), 1);
}

// Timers and reads held until the test lets them run, on a fake clock.
struct ManualPacing {
    GridPacing pacing(std::chrono::milliseconds quiet, std::chrono::milliseconds ceiling) {
        GridPacing p;
        p.quiet = quiet;
        p.ceiling = ceiling;
        p.after = [this](std::chrono::milliseconds delay, std::function<void()> work) {
            timers.push_back({clock.now() + delay, std::move(work)});
        };
        p.away = [this](std::function<void()> read, std::function<void()> then) {
            reads.push_back({std::move(read), std::move(then)});
        };
        return p;
    }
    // Lets `time` pass a millisecond at a time, running the timers that come due.
    void pass(std::chrono::milliseconds time) {
        for (auto end = clock.now() + time; clock.now() < end;) {
            clock.sleepFor(std::chrono::milliseconds(1));
            for (std::size_t i = 0; i < timers.size();)
                if (timers[i].due <= clock.now()) {
                    auto work = std::move(timers[i].work);
                    timers.erase(timers.begin() + static_cast<std::ptrdiff_t>(i));
                    work();
                } else {
                    ++i;
                }
        }
    }
    // Runs the read waiting, then what follows it on the main thread.
    void finishRead() {
        ASSERT_FALSE(reads.empty());
        auto [read, then] = std::move(reads.front());
        reads.erase(reads.begin());
        read();
        then();
    }

    struct Timer {
        Clock::TimePoint due;
        std::function<void()> work;
    };
    FakeClock clock;
    std::vector<Timer> timers;
    std::vector<std::pair<std::function<void()>, std::function<void()>>> reads;
};

struct PacedGridModelTest : GridModelTest {
    PacedGridModelTest() {
        model = GridModel::create(
            manual.pacing(std::chrono::milliseconds(10), std::chrono::milliseconds(100)));
        model->observe([this] { ++published; });
    }
    ManualPacing manual;
    int published = 0;
};

// A storm of renames, one a millisecond for a second, each read as soon as it
// is asked for: read about once per ceiling while it lasts, and the final
// titles show once it has been quiet for the debounce.
TEST_F(PacedGridModelTest, AStormIsReadAtASteadyRateAndShowsTheTruthOnceQuiet) {
    model->refresh();
    model->follow();
    for (int i = 0; i < 1000; ++i) {
        fake.server.windowList =
            Value::List{fakeWindow(301, "a" + std::to_string(i)),
                        fakeWindow(302, "b" + std::to_string(i)), fakeWindow(303, "")};
        changes.fire({DesktopChange::Kind::windowTitle, i % 2 ? 301u : 302u});
        manual.pass(std::chrono::milliseconds(1));
        while (!manual.reads.empty())
            manual.finishRead();
    }
    const int duringTheStorm = model->updatesBegun();
    EXPECT_GE(duringTheStorm, 8);
    EXPECT_LE(duringTheStorm, 11);

    // Within the debounce of the storm's end, and at most one read more.
    manual.pass(std::chrono::milliseconds(10));
    ASSERT_LE(manual.reads.size(), 1u);
    if (!manual.reads.empty())
        manual.finishRead();
    EXPECT_LE(model->updatesBegun(), duringTheStorm + 1);
    EXPECT_EQ(titlesOn(*model, 41), std::vector<std::string>{"a999"});
    EXPECT_EQ(titlesOn(*model, 7), std::vector<std::string>{"b999"});
    manual.pass(std::chrono::milliseconds(500));
    EXPECT_TRUE(manual.reads.empty());
    EXPECT_TRUE(manual.timers.empty());

    // A short burst is read once, when it has been quiet for the debounce.
    const int beforeTheBurst = model->updatesBegun();
    for (int i = 0; i < 5; ++i) {
        changes.fire({DesktopChange::Kind::anything, 0});
        manual.pass(std::chrono::milliseconds(2));
    }
    manual.pass(std::chrono::milliseconds(7));
    EXPECT_TRUE(manual.reads.empty()) << "read before the burst was quiet";
    manual.pass(std::chrono::milliseconds(1));
    ASSERT_EQ(manual.reads.size(), 1u);
    manual.finishRead();
    EXPECT_EQ(model->updatesBegun(), beforeTheBurst + 1);
}

// The main thread only publishes: the window system is read by the read given
// away, one at a time. Changes seen while it reads lead to one read after it;
// a read overtaken by a refresh (a move done) publishes nothing; a read done
// after the Grid closed publishes nothing.
TEST_F(PacedGridModelTest, ReadsRunAwayOneAtATimeAndAStaleOneIsDropped) {
    using Kind = DesktopChange::Kind;
    model->refresh();
    model->follow();
    published = 0;
    const std::size_t calls = fake.server.connsSeen.size();
    fake.server.windowList =
        Value::List{fakeWindow(301, "a2"), fakeWindow(302, "b"), fakeWindow(303, "")};
    changes.fire({Kind::windowTitle, 301});
    manual.pass(std::chrono::milliseconds(10));
    ASSERT_EQ(manual.reads.size(), 1u);
    EXPECT_EQ(fake.server.connsSeen.size(), calls) << "read on the main thread";
    for (int i = 0; i < 5; ++i)
        changes.fire({Kind::anything, 0});
    manual.pass(std::chrono::milliseconds(200));
    EXPECT_EQ(manual.reads.size(), 1u) << "a second read while one is out";
    manual.finishRead();
    EXPECT_EQ(published, 1); // the windows alone
    EXPECT_EQ(titlesOn(*model, 41), std::vector<std::string>{"a2"});
    // The changes seen meanwhile waited long enough: read at once.
    ASSERT_EQ(manual.reads.size(), 1u);
    fake.server.windowList =
        Value::List{fakeWindow(301, "a3"), fakeWindow(302, "b"), fakeWindow(303, "")};
    model->refresh(); // a move done: newer than the read out
    published = 0;
    manual.finishRead();
    EXPECT_EQ(published, 0);
    EXPECT_EQ(model->updatesBegun(), 2);

    changes.fire({Kind::anything, 0});
    manual.pass(std::chrono::milliseconds(10));
    ASSERT_EQ(manual.reads.size(), 1u);
    model->unfollow();
    manual.finishRead();
    EXPECT_EQ(published, 0);
    EXPECT_TRUE(manual.timers.empty());
}

} // namespace
} // namespace vantorel::test
