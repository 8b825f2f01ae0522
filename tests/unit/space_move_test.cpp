/*
 * Moves windows to Spaces through yabai, first with the blocking SpaceManager::move, then with
 * SpaceMoveQueue::move, which reports on the main queue. A move asks yabai for its Spaces, turns
 * the Space id into yabai's index, sends the window command and then reads the window server until
 * the target shows up. Fakes take the place of yabai, the window server, the clock and the log,
 * and a move is judged by its result, the commands yabai received and the log lines.
 */
#include "mover/move_queue.h"
#include "mover/space_move.h"
#include "tests/fakes/fake_platform.h"
#include "tests/fakes/fake_services.h"
#include "tests/fakes/fake_yabai.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>

using namespace vantorel;
using namespace std::chrono_literals;
using namespace vantorel::test;

namespace {

// yabai's indices run 1, 2, 3 while the Space ids are 41, 7 and 1000000000003.
constexpr const char* kSpaces =
    R"([{"id":41,"uuid":"a","index":1,"display":1,"type":"user"},
        {"id":7,"uuid":"b","index":2,"display":1,"type":"user"},
        {"id":1000000000003,"uuid":"c","index":3,"display":2,"type":"user","extra":true}])";

// A move takes none of these fakes as an argument, so a fixture member only has to exist to take
// part. Writing spaces.json again replaces the three Spaces.
struct MoveFixture : ::testing::Test {
    FakePlatform platform;
    FakeClock clock;
    CapturingLog log;
    FakeYabai yabai;
    MoveFixture() { yabai.put("spaces.json", kSpaces); }
};

} // namespace

TEST(MoveErrorTest, Descriptions) {
    EXPECT_EQ(MoveError::didNotMove(4242, 7, {3}).description(),
              "window 4242 did not move to space 7; actual=[3]");
    EXPECT_EQ(MoveError::didNotMove(1, 2, {}).description(),
              "window 1 did not move to space 2; actual=[]");
    EXPECT_EQ(MoveError::didNotMove(1, 2, {5, 9}).description(),
              "window 1 did not move to space 2; actual=[5, 9]");
    // The largest 64-bit unsigned value, 2^64 - 1, would print as -1 if the id went through a
    // signed type.
    EXPECT_EQ(MoveError::unknownSpace(18446744073709551615u).description(),
              "yabai has no index for CGS space 18446744073709551615");
    EXPECT_EQ(MoveError::yabai("yabai did not answer within 5s (-m query --spaces)").description(),
              "yabai: yabai did not answer within 5s (-m query --spaces)");
}

using SpaceMoveTest = MoveFixture;

TEST_F(SpaceMoveTest, VerifiesUntilTheWindowServerShowsTheTarget) {
    using Reads = std::vector<std::vector<CGSSpaceID>>;
    struct Case {
        const char* what;
        Reads reads;
        size_t sleeps;
        bool moved;
        std::string after;
    };
    // A sleep lies between two reads, so the fourth read comes after three sleeps. Ten sleeps
    // allow eleven reads: in the case named "never", ten 41s are followed by 99 as the last read,
    // which is the one reported, and the 7 behind it is not reached. A target among several Spaces
    // counts as success.
    const Case cases[] = {
        {"first read", {{7}}, 0, true, "[7]"},
        {"after three sleeps", {{41}, {41}, {41}, {7}}, 3, true, "[7]"},
        {"on the target and another Space", {{41, 7}}, 0, true, "[41, 7]"},
        {"never",
         {{41}, {41}, {41}, {41}, {41}, {41}, {41}, {41}, {41}, {41}, {99}, {7}},
         10,
         false,
         "[99]"},
        {"window gone", {{}}, 10, false, "[]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform.server.spacesSequence = c.reads;
        // Clock and log keep growing over the cases, so each case looks only at what came after
        // these counts.
        const size_t sleepsBefore = clock.sleeps().size();
        const size_t logBefore = log.lines().size();

        auto result = SpaceManager::move(4242, 7);

        EXPECT_EQ(result.ok(), c.moved);
        if (!c.moved) {
            EXPECT_EQ(result.error().description(),
                      "window 4242 did not move to space 7; actual=" + c.after);
        }
        const auto sleeps = clock.sleeps();
        EXPECT_EQ(sleeps.size() - sleepsBefore, c.sleeps);
        for (size_t i = sleepsBefore; i < sleeps.size(); ++i)
            EXPECT_EQ(sleeps[i], 50ms);
        const auto lines = log.lines();
        ASSERT_EQ(lines.size() - logBefore, 2u);
        EXPECT_EQ(lines[logBefore], "info space: move: wid=4242 target_sid=7 yabai_index=2");
        EXPECT_EQ(lines[logBefore + 1], "info space: move: after=" + c.after);
    }
    EXPECT_EQ(yabai.calls().back(), "-m window 4242 --space 2");
}

TEST_F(SpaceMoveTest, FindsTheIndexByIdOnly) {
    // This id does not fit in 32 bits, and its entry has a member the others lack, which must not
    // upset the parsing.
    platform.server.spacesSequence = {{1000000000003}};
    ASSERT_TRUE(SpaceManager::move(8123, 1000000000003));
    EXPECT_EQ(yabai.calls(),
              (std::vector<std::string>{"-m query --spaces", "-m window 8123 --space 3"}));
}

TEST_F(SpaceMoveTest, UnknownSpaceSendsNoMove) {
    auto result = SpaceManager::move(8123, 3); // 3 is an index, not an id
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), MoveError::unknownSpace(3));
    EXPECT_EQ(yabai.calls(), (std::vector<std::string>{"-m query --spaces"}));
    // The move line is logged only once the index is known, so a failed lookup leaves the log
    // empty.
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(SpaceMoveTest, YabaiFailuresBecomeYabaiErrors) {
    yabai.put("move_fails");
    auto moveFailed = SpaceManager::move(8123, 7);
    ASSERT_FALSE(moveFailed);
    EXPECT_EQ(moveFailed.error().description(), "yabai: yabai exit 1: could not locate the window");

    yabai.put("down");
    auto down = SpaceManager::move(8123, 7);
    ASSERT_FALSE(down);
    EXPECT_EQ(down.error().description(),
              "yabai: yabai not running: yabai-msg: failed to connect to socket");
    // With yabai still down, the parse case below could not be reached. move_fails can stay,
    // because a bad answer to the query ends the move before the window command.
    yabai.remove("down");

    // The Space has the wanted id but no index; that is a parse error, not an unknown Space.
    yabai.put("spaces.json", R"([{"id":7,"uuid":"b","display":1,"type":"user"}])");
    auto parse = SpaceManager::move(8123, 7);
    ASSERT_FALSE(parse);
    EXPECT_EQ(parse.error().description().rfind("yabai: yabai parse error: ", 0), 0u);
}

TEST_F(SpaceMoveTest, QueryTimeOutFailsTheWholeMove) {
    yabai.put("query_sleep");
    // The real 5 s bound has a test of its own in the client's tests.
    Yabai::setTimeOutForTesting(std::chrono::milliseconds(300));
    // The wait is cut to 300 ms, yet the message below still says 5s: its text does not follow the
    // shortened bound.
    auto result = SpaceManager::move(8123, 7);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().description(),
              "yabai: yabai did not answer within 5s (-m query --spaces)");
    EXPECT_EQ(yabai.calls().size(), 1u);
}

using MoveQueueTest = MoveFixture;

TEST_F(MoveQueueTest, RunsMovesInOrderAndCompletesOnTheMainQueue) {
    ManualMainQueue main;
    // Window 1 reads as being on Space 7, while window 2 stays on 41 however often it is read. So
    // the second move fails in its checks and the third at the lookup, and a failure does not stop
    // the moves queued behind it.
    platform.server.windowSpaces = {{1, {7}}, {2, {41}}};
    std::vector<std::string> done;

    SpaceMoveQueue::move(
        1, 7, [&](std::optional<MoveError> e) { done.push_back(e ? e->description() : "ok 1"); });
    SpaceMoveQueue::move(
        2, 7, [&](std::optional<MoveError> e) { done.push_back(e ? e->description() : "ok 2"); });
    SpaceMoveQueue::move(3, 12345, [&](std::optional<MoveError> e) {
        done.push_back(e ? e->description() : "ok 3");
    });
    // Nothing completes on the caller's stack.
    EXPECT_TRUE(done.empty());

    EXPECT_EQ(main.drain(3), 3u);
    EXPECT_EQ(done,
              (std::vector<std::string>{"ok 1", "window 2 did not move to space 7; actual=[41]",
                                        "yabai has no index for CGS space 12345"}));
    // One move after the other: each query is followed by its own move command.
    EXPECT_EQ(yabai.calls(), (std::vector<std::string>{"-m query --spaces", "-m window 1 --space 2",
                                                       "-m query --spaces", "-m window 2 --space 2",
                                                       "-m query --spaces"}));
    EXPECT_EQ(SpaceMoveQueue::label(), std::string(VANTOREL_APP_ID) + ".move");
}

// A take-back asked for while the follow still runs finds the move: it is
// known from the moment the window arrived, not from the end of the follow.
TEST_F(MoveQueueTest, AMoveIsKnownForTakingBackBeforeItsFollowEnds) {
    ManualMainQueue main;
    // The first reading gives the Space the window comes from, the second shows it on the target;
    // hence the 41 and 7 in the LastMove below.
    platform.server.spacesSequence = {{41}, {7}};
    platform.server.active = 7;
    yabai.put("focus_hold");
    std::optional<std::string> done;
    SpaceMoveQueue::move(
        1, 7, [&](std::optional<MoveError> e) { done = e ? e->description() : "ok"; }, true);

    // The first task on the main queue makes the move known; the completion is a second one,
    // drained after the hold is gone.
    ASSERT_EQ(main.drain(1), 1u);
    EXPECT_EQ(takeLastMove(), (LastMove{1, 41, 7}));
    EXPECT_FALSE(done) << "the follow waits on yabai's Space focus";

    std::filesystem::remove(yabai.dir() + "/focus_hold");
    ASSERT_EQ(main.drain(1), 1u);
    EXPECT_EQ(done, "ok");
    EXPECT_EQ(yabai.calls(),
              (std::vector<std::string>{"-m query --spaces", "-m window 1 --space 2",
                                        "-m space 2 --focus", "-m window 1 --focus"}));
}
