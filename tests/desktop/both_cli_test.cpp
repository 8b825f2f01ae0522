// The command-line modes and our `yabai` on each platform from one table: the dumps, the
// verified move by the state of our yabai, and yabai's queries, moves and refusals. Ground
// truth comes from the window system (tests/support/any_desktop.h).

#include "any_desktop.h"

#include <algorithm>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>

namespace vantorel::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string paramName(const ::testing::TestParamInfo<Platform>& param) {
    return platformName(param.param);
}

const auto kPlatforms = ::testing::Values(Platform::x11, Platform::sway, Platform::gnome);

struct OnDesktop : ::testing::TestWithParam<Platform> {
    void SetUp() override {
        if (auto why = AnyDesktop::unavailable(GetParam()))
            GTEST_SKIP() << platformName(GetParam()) << " tests skipped: " << *why;
        desktop = AnyDesktop::start(GetParam(), options());
    }
    // Two outputs on sway, so that display numbers and Space indices differ from workspace ids;
    // X11 serves one display.
    AnyDesktopOptions options() const {
        return {.spaces = 4, .displays = GetParam() == Platform::sway ? 2 : 1};
    }
    bool onGnome() const { return GetParam() == Platform::gnome; }

    RunResult vantorel(const std::vector<std::string>& args) {
        std::vector<std::string> argv{AnyDesktop::program("vantorel")};
        argv.insert(argv.end(), args.begin(), args.end());
        return desktop->runCapture(argv, 30s);
    }
    RunResult yabai(const std::vector<std::string>& args) {
        std::vector<std::string> argv{AnyDesktop::program("yabai")};
        argv.insert(argv.end(), args.begin(), args.end());
        return desktop->runCapture(argv, 10s);
    }
    // The Space id of the `ordinal`th Space, as text.
    std::string spaceID(int ordinal) {
        return std::to_string(desktop->spaces().at(static_cast<size_t>(ordinal - 1)).id);
    }

    std::shared_ptr<AnyDesktop> desktop;
};

// The window dump with the lines of each Space sorted: the order within a Space is the window
// system's own.
std::string sortedWithinSpaces(const std::string& dump) {
    std::vector<std::vector<std::string>> groups;
    std::istringstream in(dump);
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("space ") || groups.empty())
            groups.emplace_back();
        groups.back().push_back(line);
    }
    std::string out;
    for (auto& group : groups) {
        std::sort(group.begin() + 1, group.end());
        for (const std::string& line : group)
            out += line + "\n";
    }
    return out;
}

struct Dumps : OnDesktop {};

TEST_P(Dumps, ListTheSpacesByDisplayAndTheWindowsBySpace) {
    const std::vector<AnySpace> spaces = desktop->spaces();
    std::string expected;
    std::vector<std::string> displays;
    for (const AnySpace& space : spaces) {
        if (space.focused)
            expected = "active space id: " + std::to_string(space.id) + "\n" + expected;
        if (std::find(displays.begin(), displays.end(), space.display) == displays.end())
            displays.push_back(space.display);
    }
    for (size_t d = 0; d < displays.size(); ++d) {
        std::string lines;
        int n = 0;
        uint64_t current = 0;
        for (const AnySpace& space : spaces)
            if (space.display == displays[d]) {
                lines += "  space " + std::to_string(++n) + "  id=" + std::to_string(space.id) +
                         "  type=user  uuid=\n";
                if (space.shown)
                    current = space.id;
            }
        expected += "display " + std::to_string(d + 1) + "  uuid=" + displays[d] +
                    "  current=" + std::to_string(current) + "\n" + lines;
    }
    EXPECT_EQ(displays.size(), static_cast<size_t>(options().displays));
    const RunResult dump = vantorel({"--dump"});
    EXPECT_EQ(dump.status, 0) << dump.err;
    EXPECT_EQ(dump.out, expected);
    // "--dump" wins over every other option.
    EXPECT_EQ(vantorel({"--dump-windows", "--move", "1", "2", "--dump"}).out, dump.out);

    // Two more windows on the second Space, one on the third; a Space without windows (on X11,
    // where the desktop opens none of its own) is left out.
    desktop->openWindow("second", 2);
    desktop->openWindow("another on 2", 2);
    desktop->openWindow("third", 3);
    std::map<uint64_t, std::vector<std::string>> bySpace;
    for (const AnyWindow& w : desktop->windows()) {
        const auto on = desktop->spaceOf(w.id);
        ASSERT_TRUE(on) << w.title;
        bySpace[spaces.at(static_cast<size_t>(*on - 1)).id].push_back(
            "  wid=" + std::to_string(w.id) + "  " + desktop->windowOwner() + " \u00B7 " + w.title);
    }
    std::string groups;
    for (const auto& [id, lines] : bySpace) {
        groups +=
            "space " + std::to_string(id) + ": " + std::to_string(lines.size()) + " windows\n";
        for (const std::string& line : lines)
            groups += line + "\n";
    }
    const RunResult windows = vantorel({"--dump-windows"});
    EXPECT_EQ(windows.status, 0) << windows.err;
    EXPECT_EQ(sortedWithinSpaces(windows.out), sortedWithinSpaces(groups)) << windows.out;

    // The JSON forms, read by jq as a script would: the text form's lines again.
    const std::string shell = "\"$1\" --dump-windows --json | jq -r '.spaces[] | \"space \\(.id): "
                              "\\(.windows | length) windows\", (.windows[] | \"  wid=\\(.id)  "
                              "\\(.owner) \u00B7 \\(.title)\")'";
    const RunResult viaJq =
        desktop->runCapture({"sh", "-c", shell, "sh", AnyDesktop::program("vantorel")}, 30s);
    EXPECT_EQ(viaJq.status, 0) << viaJq.err;
    EXPECT_EQ(sortedWithinSpaces(viaJq.out), sortedWithinSpaces(groups)) << viaJq.out;
    const RunResult spacesJSON = vantorel({"--dump", "--json"});
    const nlohmann::json parsed = nlohmann::json::parse(spacesJSON.out);
    EXPECT_EQ(parsed["activeSpace"].get<uint64_t>(),
              std::find_if(spaces.begin(), spaces.end(), [](const AnySpace& s) {
                  return s.focused;
              })->id);
    EXPECT_EQ(parsed["displays"].size(), displays.size());
}

INSTANTIATE_TEST_SUITE_P(Platforms, Dumps, kPlatforms, paramName);

// Children of this process named `comm` that have not ended yet.
std::vector<pid_t> liveChildren(const std::string& comm) {
    std::vector<pid_t> out;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const size_t open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        char state = 0;
        int ppid = 0;
        std::sscanf(line.c_str() + close + 2, "%c %d", &state, &ppid);
        if (ppid == getpid() && state != 'Z' && line.substr(open + 1, close - open - 1) == comm)
            out.push_back(std::stoi(name));
    }
    return out;
}

enum class Helper { absent, answering, frozen };

constexpr int kPastTheLast = -1; // one more than the highest Space id
constexpr uint32_t kNobodysWindow = 987654;

// `vantorel --move` of a window on the first Space, by the state of our yabai.
struct MoveCase {
    const char* name;
    Helper helper;
    int target; // the ordinal of the Space whose id is given; 0: Space id 0; or kPastTheLast
    int status;
    // After the "before:" line. {wid} is the window, {id N} the Nth Space's id, {target} the id
    // given, {client error} what the client alone says, {no window} the platform's words for a
    // window it does not know.
    std::string out;
    int endsOn;           // the Space the window is on afterwards
    std::string errHas{}; // a line the log on standard error holds
    bool unknownWindow = false;
};

struct Move : OnDesktop {};

TEST_P(Move, MovesOrReportsLeavesTheUserWhereTheyWereAndNoClientBehind) {
    const std::string noWindow =
        GetParam() == Platform::x11
            ? "could not locate the window with id " + std::to_string(kNobodysWindow)
        : GetParam() == Platform::gnome ? "there is no window " + std::to_string(kNobodysWindow)
                                        : "No matching node.";
    const MoveCase cases[] = {
        {"absent", Helper::absent, 3, 1, "MOVE FAILED: yabai: yabai not running: {client error}\n",
         1},
        {"answering", Helper::answering, 3, 0,
         "after:  wid={wid} is on spaces=[{id 3}]\nmoved=true\n", 3,
         "move: wid={wid} target_sid={id 3} yabai_index=3"},
        {"an id past the last Space", Helper::answering, kPastTheLast, 1,
         "MOVE FAILED: yabai has no index for CGS space {target}\n", 1},
        {"Space id 0", Helper::answering, 0, 1, "MOVE FAILED: yabai has no index for CGS space 0\n",
         1},
        {"a window nobody has", Helper::answering, 4, 1,
         "MOVE FAILED: yabai: yabai exit 1: {no window}\n", 1, "", true},
        {"frozen", Helper::frozen, 2, 1,
         "MOVE FAILED: yabai: yabai did not answer within 5s (-m query --spaces)\n", 1},
    };
    // Orphans of the vantorel runs come to us, so we can see whether any is left.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const AnyWindow w = desktop->openWindow("mover", 1);
    // Quoted without its final newline: no blank line follows.
    std::string clientErr = yabai({"-m", "query", "--spaces"}).err;
    if (!clientErr.empty() && clientErr.back() == '\n')
        clientErr.pop_back();
    uint64_t highest = 0;
    for (const AnySpace& space : desktop->spaces())
        highest = std::max(highest, space.id);
    const int focused = desktop->focusedSpace();

    std::optional<pid_t> server;
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.helper != Helper::absent && !server)
            server = desktop->startYabai();
        if (c.helper == Helper::frozen) {
            ASSERT_EQ(kill(*server, SIGSTOP), 0);
        }

        const uint32_t window = c.unknownWindow ? kNobodysWindow : w.id;
        const std::string wid = std::to_string(window);
        const std::string target = c.target == kPastTheLast ? std::to_string(highest + 1)
                                   : c.target == 0          ? "0"
                                                            : spaceID(c.target);
        const auto fill = [&](std::string text) {
            for (int n = 1; n <= 4; ++n)
                text = replaced(text, "{id " + std::to_string(n) + "}", spaceID(n));
            text = replaced(replaced(text, "{wid}", wid), "{target}", target);
            return replaced(replaced(text, "{client error}", clientErr), "{no window}", noWindow);
        };
        const RunResult r = vantorel({"--move", wid, target});
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, "before: wid=" + wid + " is on spaces=[" +
                             (c.unknownWindow ? "" : spaceID(1)) + "]\n" + fill(c.out));
        if (!c.errHas.empty()) {
            EXPECT_THAT(r.err, HasSubstr(fill(c.errHas)));
        }
        EXPECT_EQ(desktop->spaceOf(w.id), c.endsOn);
        EXPECT_EQ(desktop->focusedSpace(), focused) << "the user was taken along";

        EXPECT_TRUE(desktop->waitFor(
            [&] {
                auto live = liveChildren("yabai");
                if (server)
                    std::erase(live, *server);
                return live.empty();
            },
            5s))
            << "a yabai client was left behind";
        // Reap the orphans handed to us; the fixture's own children are all alive.
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        if (c.helper == Helper::frozen)
            kill(*server, SIGCONT);
        // Back for the next case.
        if (desktop->spaceOf(w.id) != 1) {
            ASSERT_EQ(vantorel({"--move", std::to_string(w.id), spaceID(1)}).status, 0);
        }
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
}

INSTANTIATE_TEST_SUITE_P(Platforms, Move, kPlatforms, paramName);

struct Yabai : OnDesktop {
    void SetUp() override {
        OnDesktop::SetUp();
        if (desktop)
            server = desktop->startYabai();
    }
    pid_t server = -1;
};

TEST_P(Yabai, QueryListsEverySpaceInTheUsersOrder) {
    const RunResult query = yabai({"-m", "query", "--spaces"});
    ASSERT_EQ(query.status, 0) << query.err;
    const nlohmann::json spaces = nlohmann::json::parse(query.out, nullptr, false);
    const std::vector<AnySpace> truth = desktop->spaces();
    std::vector<std::string> displays; // in the order of their first Space
    for (const AnySpace& space : truth)
        if (std::find(displays.begin(), displays.end(), space.display) == displays.end())
            displays.push_back(space.display);
    ASSERT_TRUE(spaces.is_array()) << query.out;
    ASSERT_EQ(spaces.size(), truth.size()) << query.out;
    for (size_t i = 0; i < spaces.size(); ++i) {
        const nlohmann::json& s = spaces[i];
        SCOPED_TRACE(s.dump());
        ASSERT_TRUE(s.at("id").is_number_unsigned());
        EXPECT_EQ(s.at("id").get<uint64_t>(), truth[i].id);
        ASSERT_TRUE(s.at("index").is_number_integer());
        EXPECT_EQ(s.at("index").get<int64_t>(), static_cast<int64_t>(i + 1));
        EXPECT_EQ(s.at("uuid"), "");
        EXPECT_EQ(s.at("display"), std::find(displays.begin(), displays.end(), truth[i].display) -
                                       displays.begin() + 1);
        EXPECT_EQ(s.at("type"), "user");
        EXPECT_EQ(s.at("label"), truth[i].name);
        EXPECT_EQ(s.at("has-focus"), truth[i].focused);
    }
}

TEST_P(Yabai, AMoveIsDoneWhenTheClientExits) {
    const AnyWindow w = desktop->openWindow("mover", 1);
    // The last hop repeats the one before: already there, still a success.
    for (int index : {3, 1, 4, 4}) {
        const RunResult r =
            yabai({"-m", "window", std::to_string(w.id), "--space", std::to_string(index)});
        EXPECT_EQ(r.status, 0) << "to " << index << ": " << r.err;
        // No waiting here: the server answers only once the window system has moved it.
        EXPECT_EQ(desktop->spaceOf(w.id), index) << "to " << index;
        EXPECT_EQ(desktop->focusedSpace(), 1) << "to " << index;
    }
}

TEST_P(Yabai, FailuresAreNeverASuccess) {
    const AnyWindow w = desktop->openWindow("stays", 2);
    const std::string id = std::to_string(w.id);
    const bool x11 = GetParam() == Platform::x11;
    struct Case {
        std::vector<std::string> args;
        std::string message; // in the platform's words
    };
    const Case cases[] = {
        {{"-m", "window", "123", "--space", "1"},
         x11         ? "could not locate the window with id 123"
         : onGnome() ? "there is no window 123"
                     : "No matching node."},
        {{"-m", "window", id, "--space", "5"},
         x11 ? "could not locate space with index 5" : "Space 5 does not exist"}, // sway, GNOME
        {{"-m", "window", id, "--space", "0"},
         x11 ? "could not locate space with index 0" : "Space 0 does not exist"},
        {{"-m", "query", "--windows"}, "argument 3 '--windows'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const RunResult r = yabai(c.args);
        EXPECT_NE(r.status, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_THAT(r.err, HasSubstr(c.message));
    }
    EXPECT_EQ(desktop->spaceOf(w.id), 2);
    EXPECT_FALSE(desktop->wait(server, 0ms)) << "the server ended";
}

INSTANTIATE_TEST_SUITE_P(Platforms, Yabai, kPlatforms, paramName);

// GNOME alone needs an extension of ours: without it the modes say so in one line and fail.
struct WithoutTheExtension : OnDesktop {
    void TearDown() override {
        if (desktop)
            desktop->reset();
    }
};

TEST_P(WithoutTheExtension, EveryModeNamesItAndFails) {
    const AnyWindow w = desktop->openWindow("stays", 1);
    desktop->setExtensionEnabled(false);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--dump"}, std::vector<std::string>{"--dump-windows"},
          std::vector<std::string>{"--move", std::to_string(w.id), "102"}}) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const RunResult r = vantorel(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "vantorel: Vantorel's GNOME Shell extension vantorel@quillon.com is not "
                         "running: enable it with `gnome-extensions enable vantorel@quillon.com` "
                         "(a newly installed extension loads at the next login)\n");
    }
    EXPECT_EQ(desktop->spaceOf(w.id), 1);
    desktop->setExtensionEnabled(true);
    EXPECT_EQ(vantorel({"--dump"}).status, 0);
}

INSTANTIATE_TEST_SUITE_P(Gnome, WithoutTheExtension, ::testing::Values(Platform::gnome), paramName);

} // namespace
} // namespace vantorel::test
