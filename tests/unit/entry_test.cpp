/*
 * Checks how command-line arguments become a launch mode, what is said about arguments that were
 * not understood, and what the Space and window dumps print as text and as JSON. Most tests hand
 * literal values to one function and compare its whole result, so a change of wording or spacing
 * in the text output shows up here. The exit code of the window dump is checked separately,
 * against a fake platform. Window titles and owner names come from other programs, so several
 * tests feed them hostile or broken bytes and check that the output keeps its structure.
 */
#include "app/diagnostics.h"
#include "app/entry.h"
#include "tests/fakes/fake_platform.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace vantorel;
using Kind = LaunchMode::Kind;

// Arguments are compared whole, so --dumpx and --dump=1 select nothing and the application starts.
TEST(DispatchTest, PicksTheModeFromWholeArguments) {
    struct Case {
        std::vector<std::string> args;
        // Values stand in the order kind, window id, Space id, JSON flag; those left out keep
        // their defaults.
        LaunchMode want;
    };
    // Operands must be numbers from end to end: " 1", "0x1g" and "+0x1" are refused, not read in
    // part. The bounds are those of the types: window id 4294967295 fits 32 bits and 4294967296
    // does not, while a Space id may reach 18446744073709551615. Hexadecimal is limited by value,
    // not by length, so 0x000000001c00007 is accepted as 0x1c00007. When several modes are given,
    // their order on the command line does not decide: --dump wins over --dump-windows and --move,
    // and --help over --version.
    const Case cases[] = {
        {{"vantorel"}, {Kind::application}},
        {{"vantorel", "--dump"}, {Kind::dump}},
        {{"vantorel", "--dump-windows", "--dump"}, {Kind::dump}},
        {{"vantorel", "--move", "1", "2", "--dump"}, {Kind::dump}},
        {{"vantorel", "--dump-windows"}, {Kind::dumpWindows}},
        {{"vantorel", "--dumpx"}, {Kind::application}},
        {{"vantorel", "--dump=1"}, {Kind::application}},
        {{"vantorel", "--json", "--dump"}, {Kind::dump, 0, 0, true}},
        {{"vantorel", "--dump-windows", "--json"}, {Kind::dumpWindows, 0, 0, true}},
        {{"vantorel", "--json"}, {Kind::application}},
        // --json is no --move operand, nor does a move print JSON.
        {{"vantorel", "--move", "3", "4", "--json"}, {Kind::move, 3, 4}},
        {{"vantorel", "--move", "8123", "7"}, {Kind::move, 8123, 7}},
        {{"vantorel", "x", "--move", "4294967295", "18446744073709551615"},
         {Kind::move, 4294967295u, 18446744073709551615u}},
        {{"vantorel", "--move", "8123"}, {Kind::application}},
        {{"vantorel", "--move", "abc", "7"}, {Kind::application}},
        {{"vantorel", "--move", "8123", "-7"}, {Kind::application}},
        {{"vantorel", "--move", "4294967296", "7"}, {Kind::application}},
        {{"vantorel", "--move", "8123", "18446744073709551616"}, {Kind::application}},
        {{"vantorel", "--move", " 1", "7"}, {Kind::application}},
        {{"vantorel", "--move", "", "7"}, {Kind::application}},
        // Only the first --move counts.
        {{"vantorel", "--move", "x", "1", "--move", "3", "4"}, {Kind::application}},
        {{"vantorel", "--move", "3", "4", "--move", "5", "6"}, {Kind::move, 3, 4}},
        {{"vantorel", "--help"}, {Kind::help}},
        {{"vantorel", "--version"}, {Kind::version}},
        {{"vantorel", "--version", "--help"}, {Kind::help}},
        // The modes keep winning; a malformed --move still starts the application.
        {{"vantorel", "--help", "--dump"}, {Kind::dump}},
        {{"vantorel", "--version", "--move", "1", "2"}, {Kind::move, 1, 2}},
        {{"vantorel", "--move", "", "2"}, {Kind::application}},
        {{"vantorel", "-h"}, {Kind::help}},
        // Window ids as xprop and wmctrl print them; Space ids stay decimal.
        {{"vantorel", "--move", "0x1c00007", "3"}, {Kind::move, 0x1c00007, 3}},
        {{"vantorel", "--move", "0XfFfFfFfF", "3"}, {Kind::move, 0xffffffffu, 3}},
        {{"vantorel", "--move", "0x000000001c00007", "3"}, {Kind::move, 0x1c00007, 3}},
        {{"vantorel", "--move", "0x100000000", "3"}, {Kind::application}},
        {{"vantorel", "--move", "0x", "3"}, {Kind::application}},
        {{"vantorel", "--move", "0x-1", "3"}, {Kind::application}},
        {{"vantorel", "--move", "0x1g", "3"}, {Kind::application}},
        {{"vantorel", "--move", "1c00007", "3"}, {Kind::application}},
        {{"vantorel", "--move", "+0x1", "3"}, {Kind::application}},
        {{"vantorel", "--move", "7", "0x3"}, {Kind::application}},
    };
    for (const Case& c : cases) {
        // Joins the arguments so that a failure names the command line it came from.
        std::string line;
        for (const auto& a : c.args)
            line += a + " ";
        EXPECT_EQ(dispatch(c.args), c.want) << line;
    }
}

TEST(DispatchTest, SaysInOneLineWhatWasNotUnderstood) {
    // Expected after each non-empty message, since the application starts all the same.
    const std::string tail = "; starting the application (`vantorel --help` lists the options)";
    struct Case {
        std::vector<std::string> args;
        std::string want; // between "vantorel: " and the tail; empty: nothing to say
    };
    // Silence is expected when a mode runs, even with stray arguments, and when the list is empty
    // and lacks even a program name. Several complaints share one line, joined by "; ", and
    // unknown options are gathered into one list. In the last case only the first --move is
    // reported, for its operand x; 3 and 4 belong to the second and are passed over, which leaves
    // -v as the unknown option.
    const Case cases[] = {
        {{"vantorel"}, ""},
        {{}, ""},
        {{"vantorel", "--dump", "--bogus"}, ""}, // a mode runs: nothing was left unsaid
        {{"vantorel", "--move", "0x1c00007", "3", "extra"}, ""},
        {{"vantorel", "--move"}, "--move needs a window id and a Space id"},
        {{"vantorel", "--move", "8123"}, "--move needs a window id and a Space id"},
        {{"vantorel", "--move", "abc", "7"},
         "--move: 'abc' is not a window id (decimal or 0x hexadecimal)"},
        {{"vantorel", "--move", "8123", "-7"}, "--move: '-7' is not a Space id (decimal)"},
        {{"vantorel", "--frobnicate"}, "unknown option '--frobnicate'"},
        {{"vantorel", "-x", "--dmp"}, "unknown options '-x', '--dmp'"},
        {{"vantorel", "--json"}, "--json goes with --dump or --dump-windows"},
        {{"vantorel", "--json", "--jsn"},
         "--json goes with --dump or --dump-windows; unknown option '--jsn'"},
        // The operands of every --move are its own, not unknown options.
        {{"vantorel", "--move", "x", "1", "--move", "3", "4", "-v"},
         "--move: 'x' is not a window id (decimal or 0x hexadecimal); unknown option '-v'"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const auto& a : c.args)
            line += a + " ";
        // An empty want means no output at all, so neither the prefix nor the tail is added to it.
        EXPECT_EQ(notUnderstood(c.args), c.want.empty() ? "" : "vantorel: " + c.want + tail)
            << line;
    }
}

TEST(SpaceDumpTest, PrintsDisplaysAndSpacesByteForByte) {
    // The third value of a Space is its type code: 4 prints as fullscreen, 0 and 5 as user. The
    // number after the list is the display's current Space.
    const std::vector<DisplaySpaces> displays{
        {"DISP-A", {{3, "UU-3", 0}, {7, "UU-7", 4}, {9, "", 5}}, 3},
        {"DISP-B", {}, 0},
    };
    // Displays and Spaces are numbered from 1, separately from their ids. A display without Spaces
    // keeps its own line, and an empty uuid leaves nothing after the equals sign.
    EXPECT_EQ(formatSpaceDump(displays, 3), "active space id: 3\n"
                                            "display 1  uuid=DISP-A  current=3\n"
                                            "  space 1  id=3  type=user  uuid=UU-3\n"
                                            "  space 2  id=7  type=fullscreen  uuid=UU-7\n"
                                            "  space 3  id=9  type=user  uuid=\n"
                                            "display 2  uuid=DISP-B  current=0\n");
    EXPECT_EQ(formatSpaceDump({}, 0), "active space id: 0\n");
}

TEST(WindowDumpTest, PrintsGroupsInAscendingSpaceIdWithAtMostFiveWindows) {
    auto rec = [](CGWindowID id, std::string title) {
        return WindowRecord{id, 1, "Term", std::move(title), {}};
    };
    // The map has no order of its own, so the formatter must sort the ids to give a stable dump.
    std::unordered_map<CGSSpaceID, std::vector<WindowRecord>> groups;
    // One window over the limit: five lines are printed and the sixth is counted in "(1 more)",
    // while the heading still says 6.
    groups[10] = {rec(1, "a"), rec(2, "b"), rec(3, "c"), rec(4, "d"), rec(5, "e"), rec(6, "f")};
    groups[2] = {rec(7, "")};
    // Exactly five windows, so no "more" line may follow. The id is the largest unsigned 64-bit
    // value; compared as signed it would be -1 and come first instead of last.
    groups[18446744073709551615u] = {rec(8, "x"), rec(9, "y"), rec(10, "z"), rec(11, "w"),
                                     rec(12, "v")};

    // Ids sort as numbers, 2 before 10, where text order would reverse them. Window 7 has an empty
    // title, and its line keeps the separator and the space after it.
    EXPECT_EQ(formatWindowDump(groups), "space 2: 1 windows\n"
                                        "  wid=7  Term \u00B7 \n"
                                        "space 10: 6 windows\n"
                                        "  wid=1  Term \u00B7 a\n"
                                        "  wid=2  Term \u00B7 b\n"
                                        "  wid=3  Term \u00B7 c\n"
                                        "  wid=4  Term \u00B7 d\n"
                                        "  wid=5  Term \u00B7 e\n"
                                        "  ... (1 more)\n"
                                        "space 18446744073709551615: 5 windows\n"
                                        "  wid=8  Term \u00B7 x\n"
                                        "  wid=9  Term \u00B7 y\n"
                                        "  wid=10  Term \u00B7 z\n"
                                        "  wid=11  Term \u00B7 w\n"
                                        "  wid=12  Term \u00B7 v\n");
    EXPECT_EQ(formatWindowDump({}), "");
}

TEST(TerminalEscapeTest, ShowsControlsAndInvalidBytesAndKeepsPrintableText) {
    using namespace std::string_literals;
    struct Case {
        std::string in, want;
    };
    const Case cases[] = {
        {"", ""},
        {"plain ASCII ~!", "plain ASCII ~!"},
        {"Inbox \u00B7 3 \u2014 \u65E5\u672C \U0001F600",
         "Inbox \u00B7 3 \u2014 \u65E5\u672C \U0001F600"},
        // A title that would forge a second window line.
        {"a\nwid=1  x \u00B7 y", "a\\nwid=1  x \u00B7 y"},
        {"\r\t", "\\r\\t"},
        {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
        // The terminal-title sequence, ended by BEL.
        {"\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
        {"nul\0byte"s, "nul\\x00byte"},
        {"del\x7f", "del\\x7f"},
        // A backslash is doubled, so "\\n" in a title differs from a newline.
        {"C:\\n", "C:\\\\n"},
        // C1 controls (CSI as U+009B), separators and bidirectional overrides.
        {"\u009B2J", "\\u009b2J"},
        {"a\u2028b\u202Ec\u2066", "a\\u2028b\\u202ec\\u2066"},
        // The marks reorder too.
        {"a\u200Eb\u200Fc\u061Cd", "a\\u200eb\\u200fc\\u061cd"},
        // Invalid UTF-8: stray continuation, truncated sequence, overlong form,
        // surrogate, beyond U+10FFFF, a lead byte followed by ASCII.
        {"\x80", "\\x80"},
        {"ab\xe2\x82", "ab\\xe2\\x82"},
        {"\xc0\xaf", "\\xc0\\xaf"},
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"\xc3(\xc3\xa9", "\\xc3(\u00E9"},
        {"\xff\xfe", "\\xff\\xfe"},
    };
    // PrintToString escapes the input, so a failing case does not send its control bytes to the
    // terminal.
    for (const Case& c : cases)
        EXPECT_EQ(escapeForTerminal(c.in), c.want) << ::testing::PrintToString(c.in);
}

TEST(WindowDumpTest, TitlesAndOwnersCannotForgeLinesOrReachTheTerminal) {
    std::unordered_map<CGSSpaceID, std::vector<WindowRecord>> groups;
    // The owner carries a colour sequence and the title a newline followed by a false window line;
    // both fields must go through the escaping.
    groups[3] = {WindowRecord{41, 1, "own\x1b[1m", "t\n  wid=9  forged \u00B7 x\r", {}}};
    // Only the two line ends written by the dump itself remain real newlines.
    EXPECT_EQ(formatWindowDump(groups),
              "space 3: 1 windows\n"
              "  wid=41  own\\x1b[1m \u00B7 t\\n  wid=9  forged \u00B7 x\\r\n");
}

// A window list that could not be read is a failure, not an empty dump.
TEST(WindowDumpTest, AWindowListThatCouldNotBeReadFails) {
    // runWindowDump is given no platform, so the fake has to exist before the first call. Each
    // step below then changes one part of it.
    test::FakePlatform fake;
    fake.server.displays = Value::List{test::fakeDisplay("HEADLESS-1", {11, 12})};
    // Displays are known but no window list has been set, which must give exit code 1.
    EXPECT_EQ(runWindowDump("no Spaces", false), 1);
    // An empty list is a valid answer: no windows, yet success.
    fake.server.windowList = Value::List{};
    EXPECT_EQ(runWindowDump("no Spaces", false), 0);
    // Without displays the dump fails again, although the window list can still be read.
    fake.server.displays.reset();
    EXPECT_EQ(runWindowDump("no Spaces", false), 1);
}

TEST(JSONDumpTest, SpacesByDisplayWithNumbersIdsAndTheActiveSpace) {
    const std::vector<DisplaySpaces> displays{
        {"DISP-A", {{3, "UU-3", 0}, {7, "UU-7", 4}}, 7},
        {"DISP-B", {{18446744073709551615u, "", 0}}, 0},
    };
    const std::string text = formatSpaceDumpJSON(displays, 7);
    // The document ends with a newline, which the comparison of parsed values below would not
    // notice.
    ASSERT_TRUE(text.ends_with("}\n"));
    // Comparing parsed documents leaves key order and spacing free. The largest Space id must stay
    // an exact integer; passed through a double it would be rounded up to 18446744073709551616.
    EXPECT_EQ(nlohmann::json::parse(text), nlohmann::json::parse(R"({
        "activeSpace": 7,
        "displays": [
          {"number": 1, "uuid": "DISP-A", "current": 7, "spaces": [
            {"number": 1, "id": 3, "type": "user", "uuid": "UU-3"},
            {"number": 2, "id": 7, "type": "fullscreen", "uuid": "UU-7"}]},
          {"number": 2, "uuid": "DISP-B", "current": 0, "spaces": [
            {"number": 1, "id": 18446744073709551615, "type": "user", "uuid": ""}]}]})"));
    // Without displays the list is still present and empty, so a reader can loop over it without a
    // special case.
    EXPECT_EQ(nlohmann::json::parse(formatSpaceDumpJSON({}, 0)),
              nlohmann::json::parse(R"({"activeSpace": 0, "displays": []})"));
}

// Every window (the text form shows five a Space), in ascending Space id; other programs'
// texts cannot break the document, and a byte that is not UTF-8 becomes U+FFFD.
TEST(JSONDumpTest, EveryWindowOfEachSpaceWithItsTextsEscaped) {
    // The pid is derived from the id, 40 + 6 = 46 for window 6, so a value taken from the wrong
    // record would show. Each window also lists two Spaces although it is grouped under one.
    auto rec = [](CGWindowID id, std::string title) {
        return WindowRecord{id, 40 + static_cast<int32_t>(id), "Term", std::move(title), {10, 12}};
    };
    WindowsBySpace groups;
    groups[10] = {rec(1, "a"), rec(2, "b"), rec(3, "c"), rec(4, "d"), rec(5, "e"), rec(6, "f")};
    // The quote, brace and bracket in the title would close the string and the lists around it if
    // they were not escaped. \xff is invalid, and so is \xc3 before a parenthesis: each becomes
    // one U+FFFD, and the parenthesis itself is kept.
    groups[2] = {WindowRecord{7, 9, "own\"er\x1b", "t\n\"}]\xff\xc3(\u65E5", {2}}};

    const std::string text = formatWindowDumpJSON(groups);
    // parse throws on malformed JSON, so a text that broke out of its string fails the test here.
    const nlohmann::json dump = nlohmann::json::parse(text);
    // ASSERT stops the test at a wrong count, because the lines below index into the list.
    ASSERT_EQ(dump["spaces"].size(), 2u);
    EXPECT_EQ(dump["spaces"][0]["id"], 2);
    EXPECT_EQ(dump["spaces"][0]["windows"], nlohmann::json::parse(R"([{"id": 7, "pid": 9,
        "owner": "own\"er\u001b", "title": "t\n\"}]\ufffd\ufffd(\u65e5", "spaces": [2]}])"));
    EXPECT_EQ(dump["spaces"][1]["id"], 10);
    ASSERT_EQ(dump["spaces"][1]["windows"].size(), 6u);
    // The sixth window, which the text dump would only have counted. It reports both of its
    // Spaces, 10 and 12, not just the one it is listed under.
    EXPECT_EQ(dump["spaces"][1]["windows"][5], nlohmann::json::parse(R"({"id": 6, "pid": 46,
        "owner": "Term", "title": "f", "spaces": [10, 12]})"));
    // Characters outside ASCII stay as they are.
    EXPECT_NE(text.find("\u65E5"), std::string::npos);
    // No groups give an empty list, not null or a missing key.
    EXPECT_EQ(nlohmann::json::parse(formatWindowDumpJSON({})),
              nlohmann::json::parse(R"({"spaces": []})"));
}
