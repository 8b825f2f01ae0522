// The Yabai client: failure texts, Space decoding, binary lookup, and the
// classification of yabai's answers, using fake `yabai` shell scripts run as
// real child processes.

#include "mover/yabai.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <type_traits>
#include <unistd.h>
#include <vector>

namespace vantorel {
namespace {

namespace fs = std::filesystem;
using Yabai::Failure;
using Yabai::Space;
using namespace std::chrono_literals;

// A file that cannot be opened gives an empty string and no error. Comparisons then simply fail,
// but std::stol on the result throws.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// O_CLOEXEC: no concurrently started child may hold a script open for writing.
void writeFile(const fs::path& path, const std::string& text, mode_t mode) {
    // The libexec directory is not made by the fixture, so it is created here on first use; an
    // existing directory is no error.
    fs::create_directories(path.parent_path());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    // A failed ASSERT leaves only this helper, not the test that called it: the failure is
    // recorded and the caller goes on.
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
    // The mode passed to open is reduced by the umask and ignored for a file that already exists.
    // chmod sets the exact bits in both cases, which the tests with 0644 and 0755 depend on.
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

// ---- Failure descriptions ---------------------------------------------------------------------

TEST(YabaiClientFailure, CasesAreInTheSpecifiedOrder) {
    // The numbers are pinned, so a new kind placed anywhere but at the end shifts the later ones
    // and fails here.
    EXPECT_EQ(static_cast<int>(Failure::Kind::notRunning), 0);
    EXPECT_EQ(static_cast<int>(Failure::Kind::exitNonZero), 1);
    EXPECT_EQ(static_cast<int>(Failure::Kind::parseError), 2);
    EXPECT_EQ(static_cast<int>(Failure::Kind::timedOut), 3);
    EXPECT_EQ(static_cast<int>(Failure::Kind::notInstalled), 4);
}

TEST(YabaiClientFailure, Descriptions) {
    // Only one newline is dropped: "a\nb\n\n" keeps its inner newline and one at the end. A text
    // of just "\n" becomes empty, and the space after the colon remains. The smallest int32_t is
    // included because its sign cannot be flipped within 32 bits.
    const struct {
        Failure failure;
        std::string description;
    } table[] = {
        // The helper's one final newline is not quoted; other newlines are.
        {Failure::notRunning("yabai-msg: failed to connect\n"),
         "yabai not running: yabai-msg: failed to connect"},
        {Failure::notRunning("a\nb\n\n"), "yabai not running: a\nb\n"},
        {Failure::exitNonZero(2, "no such window\n"), "yabai exit 2: no such window"},
        {Failure::exitNonZero(2, "\n"), "yabai exit 2: "},
        {Failure::notRunning(""), "yabai not running: "},
        {Failure::exitNonZero(1, "unknown command"), "yabai exit 1: unknown command"},
        {Failure::exitNonZero(-3, ""), "yabai exit -3: "},
        {Failure::exitNonZero(std::numeric_limits<int32_t>::min(), "x"),
         "yabai exit -2147483648: x"},
        {Failure::parseError("bad json"), "yabai parse error: bad json"},
        {Failure::timedOut("-m query --spaces"),
         "yabai did not answer within 5s (-m query --spaces)"},
        {Failure::timedOut(""), "yabai did not answer within 5s ()"},
        {Failure::notInstalled(), "yabai binary not found on PATH"},
    };
    for (const auto& row : table) {
        EXPECT_EQ(row.failure.description(), row.description);
    }
}

TEST(YabaiClientFailure, Payloads) {
    const auto exit = Failure::exitNonZero(7, "err");
    EXPECT_EQ(exit.kind(), Failure::Kind::exitNonZero);
    EXPECT_EQ(exit.code(), 7);
    EXPECT_EQ(exit.text(), "err");
    EXPECT_EQ(Failure::notInstalled().text(), "");
    // Equality covers both the kind and the text: the first pair differs only in text, the second
    // only in kind.
    EXPECT_NE(Failure::notRunning("a"), Failure::notRunning("b"));
    EXPECT_NE(Failure::notRunning("a"), Failure::parseError("a"));
}

// ---- Space decoding ---------------------------------------------------------------------------

struct DecodeCase {
    // This becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    std::string name;
    std::string json;
    bool ok;
    std::vector<Space> expected; // when ok
    // An empty fragment would be found in any text, so a failing row should name one.
    std::string messagePart;     // when !ok: part of the parse error's text
};

// GoogleTest finds this through the namespace of DecodeCase and prints the name for a parameter,
// where it would otherwise dump the bytes of the struct.
std::ostream& operator<<(std::ostream& os, const DecodeCase& c) {
    return os << c.name;
}

// A valid element that failing rows put first, so that the bad one is element 1 in the message. It
// must stay above kDecodeCases: globals of one source file are initialised in order of definition,
// and the table copies this string.
const std::string kSpace1 = R"({"id":1,"uuid":"U-1","index":1,"display":1,"type":"bsp"})";

// Expected values are listed as id, uuid, index, display, type, whatever the order of the JSON
// keys. The ids 2^64 - 1 and 2^64 - 2 must stay distinct; read through a double, both would round
// to 2^64. The index limit is 2^63 - 1, and one more is refused. So is 1.0, although its value is
// whole.
const std::vector<DecodeCase> kDecodeCases = {
    {"ValidWithExtraKeys",
     R"([{"id":3,"uuid":"A","index":1,"display":1,"type":"bsp","label":"web","windows":[1,2],
          "has-focus":true,"first-window":0},
         {"display":2,"type":"float","index":2,"uuid":"B","id":4,"is-native-fullscreen":false}])",
     true,
     {{3, "A", 1, 1, "bsp"}, {4, "B", 2, 2, "float"}},
     {}},
    {"EmptyArrayIsValid", " [ ] \n", true, {}, {}},
    {"IdUint64MaxKeptExact",
     R"([{"id":18446744073709551615,"uuid":"","index":9223372036854775807,
          "display":-9223372036854775808,"type":""}])",
     true,
     {{std::numeric_limits<uint64_t>::max(), "", std::numeric_limits<int64_t>::max(),
       std::numeric_limits<int64_t>::min(), ""}},
     {}},
    {"IdUint64MaxMinusOneKeptExact",
     R"([{"id":18446744073709551614,"uuid":"u","index":0,"display":0,"type":"t"}])",
     true,
     {{std::numeric_limits<uint64_t>::max() - 1, "u", 0, 0, "t"}},
     {}},
    {"MissingIndexInOneObjectFailsWholeAnswer",
     "[" + kSpace1 + R"(,{"id":2,"uuid":"U-2","display":1,"type":"bsp"}])",
     false,
     {},
     "element 1: missing key \"index\""},
    {"NegativeIdFails",
     R"([{"id":-1,"uuid":"U","index":1,"display":1,"type":"bsp"}])",
     false,
     {},
     "key \"id\" expected an unsigned integer"},
    {"StringIdFails",
     R"([{"id":"1","uuid":"U","index":1,"display":1,"type":"bsp"}])",
     false,
     {},
     "key \"id\""},
    {"IdBeyondUint64Fails",
     R"([{"id":18446744073709551616,"uuid":"U","index":1,"display":1,"type":"bsp"}])",
     false,
     {},
     "key \"id\""},
    {"FractionalIndexFails",
     R"([{"id":1,"uuid":"U","index":1.5,"display":1,"type":"bsp"}])",
     false,
     {},
     "key \"index\" expected an integer"},
    {"IntegralFloatIndexFails",
     R"([{"id":1,"uuid":"U","index":1.0,"display":1,"type":"bsp"}])",
     false,
     {},
     "key \"index\""},
    {"IndexBeyondInt64Fails",
     R"([{"id":1,"uuid":"U","index":9223372036854775808,"display":1,"type":"bsp"}])",
     false,
     {},
     "key \"index\""},
    {"NullDisplayFails",
     R"([{"id":1,"uuid":"U","index":1,"display":null,"type":"bsp"}])",
     false,
     {},
     "key \"display\""},
    {"NumericUuidFails",
     R"([{"id":1,"uuid":5,"index":1,"display":1,"type":"bsp"}])",
     false,
     {},
     "key \"uuid\" expected a string"},
    {"MissingTypeFails",
     R"([{"id":1,"uuid":"U","index":1,"display":1}])",
     false,
     {},
     "missing key \"type\""},
    {"ElementNotAnObjectFails", "[" + kSpace1 + ",1]", false, {}, "element 1"},
    {"ObjectNotAnArrayFails", kSpace1, false, {}, "expected an array"},
    {"NotJSONFails", "yabai-msg: hello", false, {}, "parse error"},
    {"EmptyTextFails", "", false, {}, "parse error"},
    {"TruncatedJSONFails", "[" + kSpace1, false, {}, "parse error"},
};

class YabaiClientDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(YabaiClientDecode, Decodes) {
    const DecodeCase& c = GetParam();
    const auto result = Yabai::decodeSpaces(c.json);
    if (c.ok) {
        ASSERT_TRUE(result.ok()) << result.error().description();
        EXPECT_EQ(result.value(), c.expected);
    } else {
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind(), Failure::Kind::parseError);
        EXPECT_NE(result.error().text().find(c.messagePart), std::string::npos)
            << result.error().text();
        // The description is rebuilt from the failure's own text, so the exact wording of a parser
        // message is not fixed beyond the row's fragment.
        EXPECT_EQ(result.error().description(), "yabai parse error: " + result.error().text());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, YabaiClientDecode, ::testing::ValuesIn(kDecodeCases),
                         [](const auto& param) { return param.param.name; });

TEST(YabaiClientEncode, FiveKeysInOrderAndRoundTrip) {
    const Space space{std::numeric_limits<uint64_t>::max(), "U-1", -1, 2, "fullscreen"};
    const std::string json = Yabai::encode(space);
    // Comparing the whole text pins the key order and the absence of spaces. The id would turn
    // negative if it passed through a signed 64-bit integer.
    EXPECT_EQ(json, R"({"id":18446744073709551615,"uuid":"U-1","index":-1,"display":2,)"
                    R"("type":"fullscreen"})");
    // The decoder takes only an array, so the single object is wrapped in brackets first.
    const auto back = Yabai::decodeSpaces("[" + json + "]");
    ASSERT_TRUE(back.ok()) << back.error().description();
    EXPECT_EQ(back.value(), std::vector<Space>{space});
}

// ---- Binary lookup and fake yabai -------------------------------------------------------------

// A temporary install layout: <root>/bin (the "executable's dir") and
// <root>/libexec/vantorel. binaryURL() is pointed at <root>/bin.
class YabaiClientFake : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(binDir());
        // The override belongs to the process, not to this fixture, so TearDown has to clear it.
        // Left set, it would send the lookup test without a fixture to this test's directory.
        Yabai::setExecutableDirForTesting(binDir().string());
    }
    void TearDown() override { Yabai::setExecutableDirForTesting(std::nullopt); }

    fs::path binDir() const { return root_.path() / "bin"; }
    fs::path nextToExecutable() const { return binDir() / "yabai"; }
    fs::path inLibexec() const { return root_.path() / "libexec" / "vantorel" / "yabai"; }

    // Installs a fake yabai (a /bin/sh script) next to the "executable".
    void installFake(const std::string& body) {
        // The #! line has to be the very first bytes for the kernel to start the shell. Calling
        // this again replaces the script, and without an explicit exit the status is that of the
        // last command in the body.
        writeFile(nextToExecutable(), "#!/bin/sh\n" + body + "\n", 0755);
    }

    test::TempDir root_{"vantorel-yabai"};
};

// One directory changed step by step: the lookup is evaluated afresh each time.
TEST_F(YabaiClientFake, BinaryLookupPrefersNextToExecutableThenLibexec) {
    enum class File { none, plain, executable };
    const struct {
        const char* what;
        File nextTo;
        bool libexec;
        std::optional<fs::path> found;
    } layouts[] = {
        {"no binary anywhere", File::none, false, std::nullopt},
        {"only in libexec", File::none, true, inLibexec()},
        // Existence is enough to be found.
        {"not executable next to the executable", File::plain, true, nextToExecutable()},
        {"both: next to the executable wins", File::executable, true, nextToExecutable()},
        {"removed again from next to the executable", File::none, true, inLibexec()},
        {"only next to the executable", File::executable, false, nextToExecutable()},
    };
    // Both files are removed first, so a row sees just its own layout. The order of rows matters:
    // row four finds the binary next to the executable and row five must then return the libexec
    // one, which a remembered answer would get wrong.
    for (const auto& layout : layouts) {
        std::error_code ec;
        fs::remove(nextToExecutable(), ec);
        fs::remove(inLibexec(), ec);
        // Empty files are enough, since the lookup runs nothing.
        if (layout.nextTo != File::none)
            writeFile(nextToExecutable(), "", layout.nextTo == File::executable ? 0755 : 0644);
        if (layout.libexec)
            writeFile(inLibexec(), "", 0755);

        std::optional<std::string> expected;
        if (layout.found)
            expected = layout.found->string();
        EXPECT_EQ(Yabai::binaryURL(), expected) << layout.what;
        // The same directory is passed directly here, while the line above reaches it through the
        // override, so the two ways must agree.
        EXPECT_EQ(Yabai::binaryURLIn(binDir().string()), expected) << layout.what;
    }
}

// No fixture is used, so no override is in force. Whether a binary lies beside the test program is
// not assumed: both lookups may find nothing, but they must give the same answer.
TEST(YabaiClientLookup, WithoutOverrideLooksNextToTheRunningExecutable) {
    const auto exeDir = fs::canonical("/proc/self/exe").parent_path().string();
    EXPECT_EQ(Yabai::binaryURL(), Yabai::binaryURLIn(exeDir));
    EXPECT_EQ(Yabai::binaryURLIn("/nonexistent/vantorel/bin"), std::nullopt);
}

// The fixture creates an empty bin directory and no libexec, so the lookup has nothing to return.
// The query and the move must report the same failure as the plain run.
TEST_F(YabaiClientFake, NoBinaryIsNotInstalled) {
    const auto run = Yabai::run({"-m", "query", "--spaces"});
    ASSERT_FALSE(run.ok());
    EXPECT_EQ(run.error(), Failure::notInstalled());
    const auto spaces = Yabai::spaces();
    ASSERT_FALSE(spaces.ok());
    EXPECT_EQ(spaces.error(), Failure::notInstalled());
    const auto moved = Yabai::moveWindow(1, 2);
    ASSERT_FALSE(moved.ok());
    EXPECT_EQ(moved.error(), Failure::notInstalled());
}

TEST_F(YabaiClientFake, NonExecutableBinaryIsFoundButNotInstalled) {
    writeFile(nextToExecutable(), "#!/bin/sh\nexit 0\n", 0644);
    // The lookup succeeds here, so the failure below comes from trying to start the file, not from
    // failing to find it.
    EXPECT_EQ(Yabai::binaryURL(), nextToExecutable().string());
    const auto run = Yabai::run({"-m", "query", "--spaces"});
    ASSERT_FALSE(run.ok());
    EXPECT_EQ(run.error(), Failure::notInstalled());
}

TEST_F(YabaiClientFake, SpacesAreQueriedAndDecoded) {
    // The script checks its own arguments: any others give exit 9 with the arguments on standard
    // error, which then show up in the assertion's message. The here-document's closing EOF gets
    // its newline from installFake.
    installFake(R"(if [ "$*" != "-m query --spaces" ]; then echo "args: $*" >&2; exit 9; fi
cat <<'EOF'
[{"id":1,"uuid":"U-1","index":1,"label":"","type":"bsp","display":1,"windows":[]},
 {"id":7,"uuid":"U-7","index":2,"label":"","type":"fullscreen","display":2,"windows":[3]}]
EOF)");
    const auto spaces = Yabai::spaces();
    ASSERT_TRUE(spaces.ok()) << spaces.error().description();
    EXPECT_EQ(spaces.value(),
              (std::vector<Space>{{1, "U-1", 1, 1, "bsp"}, {7, "U-7", 2, 2, "fullscreen"}}));
}

// What one call of the client gave: its failure, or run()'s output.
struct Outcome {
    // Empty means that the call succeeded.
    std::optional<Failure> failure;
    std::string out;
};

template <typename T> Outcome outcomeOf(const T& result) {
    if (!result.ok())
        return {result.error(), {}};
    // The branch is chosen at compile time because a list of Spaces cannot be turned into a
    // string. For such results success leaves both fields empty.
    if constexpr (std::is_same_v<std::decay_t<decltype(result.value())>, std::string>)
        return {std::nullopt, result.value()};
    else
        return {};
}

// yabai's answer, as a script, against what the client makes of it.
TEST_F(YabaiClientFake, ClassifiesWhatYabaiAnswers) {
    // This must match what the first script prints byte for byte, final newline included, since
    // the failure is compared with it whole.
    const std::string connectErr =
        "yabai-msg: failed to connect to socket /tmp/yabai_x.socket (No such file or directory)\n";
    const struct {
        const char* what;
        std::string script;
        // A function rather than a result, so that the client runs after the row's script has been
        // installed and not while the table is being built.
        std::function<Outcome()> call;
        std::optional<Failure> failure;
        std::string description; // of the failure; empty: not looked at
        std::string out;         // without a failure
    } cases[] = {
        {"failed to connect inside a longer text is not running",
         "printf 'yabai-msg: failed to connect to socket /tmp/yabai_x.socket "
         "(No such file or directory)\\n' >&2\nexit 1",
         [] {
             return outcomeOf(Yabai::run({"-m", "query", "--spaces"}));
         },
         Failure::notRunning(connectErr),
         // The payload keeps standard error as it was; the description drops its final newline.
         "yabai not running: " + connectErr.substr(0, connectErr.size() - 1),
         {}},
        {"other standard error is a non-zero exit",
         "printf 'yabai-msg: unknown command\\n' >&2\nexit 1",
         [] {
             // The exit status is 1 as in the row before, so the text on standard error alone
             // decides between not running and a non-zero exit.
             return outcomeOf(Yabai::run({"-m", "nonsense"}));
         },
         Failure::exitNonZero(1, "yabai-msg: unknown command\n"),
         "yabai exit 1: yabai-msg: unknown command",
         {}},
        {"classification is case-sensitive and looks at standard error only",
         "echo 'failed to connect'\nprintf 'Failed To Connect' >&2\nexit 2",
         [] { return outcomeOf(Yabai::run({})); },
         Failure::exitNonZero(2, "Failed To Connect"),
         {},
         {}},
        {"a zero exit returns standard output even with failed to connect on standard error",
         "printf 'out\\001\\377'\nprintf 'failed to connect' >&2\nexit 0",
         [] {
             // The shell's printf turns \001 and \377 into the bytes 0x01 and 0xFF. The latter is
             // never valid UTF-8, so the row shows that standard output comes back as raw bytes.
             return outcomeOf(Yabai::run({"-m", "query"}));
         },
         std::nullopt,
         {},
         std::string("out\x01\xff")},
        {"a failure of the Space query passes through",
         "echo 'yabai-msg: failed to connect' >&2; exit 1",
         [] { return outcomeOf(Yabai::spaces()); },
         Failure::notRunning("yabai-msg: failed to connect\n"),
         {},
         {}},
        {"a failure of the move passes through",
         "echo 'could not locate the window' >&2; exit 1",
         [] { return outcomeOf(Yabai::moveWindow(42, 3)); },
         Failure::exitNonZero(1, "could not locate the window\n"),
         {},
         {}},
    };
    for (const auto& c : cases) {
        installFake(c.script);
        const Outcome got = c.call();
        EXPECT_EQ(got.failure, c.failure) << c.what;
        // The check on got.failure is needed because EXPECT_EQ does not stop the test: if the call
        // wrongly succeeded, there would be no failure to read.
        if (got.failure && !c.description.empty()) {
            EXPECT_EQ(got.failure->description(), c.description) << c.what;
        }
        EXPECT_EQ(got.out, c.out) << c.what;
    }
}

TEST_F(YabaiClientFake, UndecodableSpacesAreAParseError) {
    // The script exits with 0, so the run itself succeeds and the failure arises only in decoding,
    // from the four absent keys.
    installFake("echo '[{\"id\":1}]'");
    const auto spaces = Yabai::spaces();
    ASSERT_FALSE(spaces.ok());
    EXPECT_EQ(spaces.error().kind(), Failure::Kind::parseError);
    EXPECT_EQ(spaces.error().description(), "yabai parse error: " + spaces.error().text());
}

TEST_F(YabaiClientFake, SpacesQueryTimesOutWithItsArguments) {
    const std::string pidFile = (root_.path() / "pid").string();
    // exec replaces the shell with sleep under the same process id, so the recorded number is that
    // of the process that must end. Without it, sleep could run as a child of the shell under
    // another id. Ten seconds outlast the client's 5 s wait.
    installFake("echo $$ > '" + pidFile + "'\nexec sleep 10");
    const auto spaces = Yabai::spaces();
    ASSERT_FALSE(spaces.ok());
    EXPECT_EQ(spaces.error(), Failure::timedOut("-m query --spaces"));
    EXPECT_EQ(spaces.error().description(), "yabai did not answer within 5s (-m query --spaces)");

    // Leave no child behind for later tests in this process.
    const auto pid = std::stol(readFile(pidFile));
    // The /proc entry remains until the process has been reaped, so this waits for more than its
    // exit.
    EXPECT_TRUE(test::waitUntil([&] { return !fs::exists("/proc/" + std::to_string(pid)); }, 30s))
        << "child " << pid;
}

TEST_F(YabaiClientFake, MoveWindowSendsItsArgumentsAndDiscardsOutput) {
    const std::string argsFile = (root_.path() / "args").string();
    // Each argument goes on a line of its own, so arguments joined together or split at a space
    // would show up as different lines.
    installFake("printf '%s\\n' \"$@\" > '" + argsFile + "'\necho 'some output'");
    // The largest id must not come out as -1, and the negative index shows that the client
    // forwards it as given and leaves judging it to yabai.
    const auto moved = Yabai::moveWindow(std::numeric_limits<uint32_t>::max(), -2);
    ASSERT_TRUE(moved.ok()) << moved.error().description();
    EXPECT_EQ(readFile(argsFile), "-m\nwindow\n4294967295\n--space\n-2\n");

    const auto movedAgain = Yabai::moveWindow(42, 3);
    ASSERT_TRUE(movedAgain.ok()) << movedAgain.error().description();
    // The script's > empties the file on each run, so only the second call's five lines are
    // expected.
    EXPECT_EQ(readFile(argsFile), "-m\nwindow\n42\n--space\n3\n");
}

} // namespace
} // namespace vantorel
