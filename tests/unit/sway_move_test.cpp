// The verified move against a fake sway that answers each request from a script: a command sway
// refuses, a compositor that reports success but never moves the window, one that moves it late.

#include "platform/sway/sway_move.h"
#include "platform/sway/sway_window_system.h"
#include "tests/fakes/fake_sway_server.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

using namespace vantorel;
using namespace vantorel::sway;
using namespace std::chrono_literals;
using json = nlohmann::json;
using Kind = MoveFailure::Kind;
using test::FakeSwayServer;

namespace {

// One output with workspaces "1" (id 10) and a second one (id 11, "two words" unless named
// otherwise); window 21 lies on the workspace with id `on` (none: it went away).
struct Desk {
    std::string secondName = "two words";
    std::atomic<uint64_t> on = 10;

    std::string nameOf(uint64_t id) const { return id == 10 ? "1" : secondName; }
    json workspaces() const {
        return {{{"id", 10}, {"name", "1"}, {"output", "HEADLESS-1"}, {"focused", true}},
                {{"id", 11}, {"name", secondName}, {"output", "HEADLESS-1"}}};
    }
    json tree() const {
        auto ws = [&](uint64_t id) {
            json nodes = json::array();
            if (id == on)
                nodes.push_back({{"id", 21}, {"type", "con"}, {"pid", 300}, {"name", "w"}});
            return json{{"id", id}, {"type", "workspace"}, {"name", nameOf(id)}, {"nodes", nodes}};
        };
        return {{"id", 1},
                {"type", "root"},
                {"nodes",
                 {{{"id", 2},
                   {"type", "output"},
                   {"name", "HEADLESS-1"},
                   {"current_workspace", "1"},
                   {"nodes", {ws(10), ws(11)}}}}}};
    }
    // What sway answers to criteria about window 21, a tiled window: one result per command.
    json look(const std::string& commands) const {
        json results = json::array();
        size_t from = 0;
        for (;;) {
            const size_t end = commands.find("; ", from);
            const std::string command = commands.substr(from, end - from);
            const bool matches = command == "[con_id=21 tiling] nop"              ? on != 0
                                 : command == "[con_id=21 workspace=\"^1$\"] nop" ? on == 10
                                 : command == "[con_id=21 workspace=\"^two\\ words$\"] nop"
                                     ? on == 11
                                     : false;
            results.push_back(matches ? json{{"success", true}}
                                      : json{{"success", false}, {"error", "No matching node."}});
            if (end == std::string::npos)
                return results;
            from = end + 2;
        }
    }
    // Answers the move command with `moveAnswer`, everything else from the state.
    FakeSwayServer::Answer answer(std::function<json()> moveAnswer) {
        return [this, moveAnswer](uint32_t type, const std::string& payload) -> json {
            if (type == 1)
                return workspaces();
            if (type == 4)
                return tree();
            return payload.find(" move container ") != std::string::npos ? moveAnswer()
                                                                         : look(payload);
        };
    }
};

const std::string kMoveCommand = "[con_id=21] move container to workspace \"two words\"";

} // namespace

TEST(SwayMoveUnitTest, RefusalsAndUnappliedMovesAreFailures) {
    struct Case {
        const char* what;
        json commandAnswer;
        Kind expected;
        std::string message;
    } cases[] = {
        {"sway refuses the command", json::parse(R"([{"success":false,"error":"Can't move"}])"),
         Kind::refused, "Can't move"},
        {"no window has that id, or it went away meanwhile",
         json::parse(R"([{"success":false,"error":"No matching node."}])"), Kind::noSuchWindow,
         "No matching node."},
        {"success, but nothing moves", json::parse(R"([{"success":true}])"), Kind::notApplied,
         "window 21 is not on workspace \"two words\""},
        {"an answer of another shape", json::parse(R"({"success":true})"), Kind::refused, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The window stays on workspace "1" whatever sway answers.
        Desk desk;
        FakeSwayServer sway(desk.answer([&] { return c.commandAnswer; }));
        SwayConnection conn(sway.path());
        auto r = moveWindowToSpaceIndex(conn, 21, 2, 100ms);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, c.expected);
        if (!c.message.empty()) {
            EXPECT_EQ(r.error().message, c.message);
        }
        const std::vector<std::string> commands = sway.commands();
        EXPECT_EQ(std::count(commands.begin(), commands.end(), kMoveCommand), 1);
    }
}

// sway applies the move only at the third look; a workspace whose name criteria cannot carry
// is looked for in the tree; a window that goes away meanwhile is no success.
TEST(SwayMoveUnitTest, TheMoveIsWaitedForUntilSwayShowsIt) {
    struct Case {
        const char* what;
        std::string secondName;
        uint64_t arrivesOn; // where the window ends up; 0: it went away
        bool moved;
    } cases[] = {
        {"a name criteria carry", "two words", 11, true},
        {"a name with a quote", "say \"hi\"", 11, true},
        {"the window goes away", "two words", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Desk desk;
        desk.secondName = c.secondName;
        std::atomic<int> looks = -1;
        FakeSwayServer sway([&](uint32_t type, const std::string& payload) -> json {
            if (payload.find(" move container ") != std::string::npos) {
                looks = 0;
                return json::parse(R"([{"success":true}])");
            }
            if (looks >= 0 && (type == 4 || payload.find("workspace=") != std::string::npos) &&
                ++looks >= 3)
                desk.on = c.arrivesOn;
            return desk.answer(nullptr)(type, payload);
        });
        SwayConnection conn(sway.path());
        auto r = moveWindowToSpaceIndex(conn, 21, 2, 1s);
        EXPECT_EQ(bool(r), c.moved) << (r ? "" : r.error().message);
        EXPECT_EQ(looks, 3);
        if (!c.moved) {
            EXPECT_EQ(r.error().kind, Kind::noSuchWindow);
        }
    }
}

// sway keeps a quoted name's backslashes and reads keywords whatever the quotes: a name goes in
// quotes it does not hold, else by its number where that is the workspace's alone.
TEST(SwayMoveUnitTest, AWorkspaceIsNamedSoSwayReadsItAsWritten) {
    const auto ws = [](std::string name, std::optional<int64_t> num = std::nullopt) {
        Workspace w;
        w.name = std::move(name);
        w.num = num;
        return w;
    };
    const std::vector<Workspace> others = {ws("3", 3), ws("4: a", 4), ws("4: b", 4)};
    struct Case {
        Workspace target;
        std::optional<std::string> expected;
    } cases[] = {
        {ws("1: mail (work)", 1), R"q("1: mail (work)")q"},
        {ws(R"q(say "hi")q"), R"q('say "hi"')q"},
        {ws("it's"), R"q("it's")q"},
        {ws(R"q(a\b)q"), R"q("a\b")q"},
        {ws(R"q(even\\)q"), R"q("even\\")q"},
        {ws("x; kill"), R"q("x; kill")q"},
        {ws(R"q(odd\)q", 7), "number 7"},
        {ws(R"q(odd\)q"), std::nullopt},
        {ws(R"q(7: both ' and ")q", 7), "number 7"},
        {ws(R"q(both ' and ")q"), std::nullopt},
        {ws("Next", 8), "number 8"},
        {ws("back_and_forth"), std::nullopt},
        // Another workspace has the same number: the number would not say which.
        {ws(R"q(4: " ')q", 4), std::nullopt},
    };
    for (const Case& c : cases) {
        std::vector<Workspace> all = others;
        all.push_back(c.target);
        EXPECT_EQ(workspaceArgument(c.target, all), c.expected) << c.target.name;
    }
}

// The hit test's short limit is its own: a later request on the shared connection still waits
// the usual time, so a short stall of sway does not fail the digit shortcuts.
TEST(SwayMoveUnitTest, AShortTimeLimitBelongsToTheCallThatAskedForIt) {
    Desk desk;
    FakeSwayServer server([&](uint32_t type, const std::string&) -> json {
        if (type == static_cast<uint32_t>(MessageType::getWorkspaces)) {
            std::this_thread::sleep_for(300ms); // a short stall
            return desk.workspaces();
        }
        return desk.tree();
    });
    SwayConnection conn(server.path());
    SwayWindowSystem system(&conn);
    ASSERT_TRUE(system.windowAt(1, 1, 100ms));
    const auto displays = system.displays();
    ASSERT_TRUE(displays);
    EXPECT_EQ(displays->at(0).spaces.size(), 2u);
}
