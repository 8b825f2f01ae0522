// Our `yabai` as Vantorel runs it: a server on a real Xvfb + openbox, real client processes, and
// raw connections to its socket.

#include "test_desktop.h"
#include "yabai/protocol.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <stdexcept>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace vantorel::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// Runs the program as child processes and over raw Unix-socket connections, then checks exit
// statuses, error texts, JSON, file modes and where windows end up. Free helpers build addresses
// and length-prefixed frames and read replies, while the Yabai wrapper starts, calls and stops the
// program on a TestDesktop. A test that needs a server waits for startServer(), requires a
// positive pid, acts, checks the result and ends with stopServer(), which also checks the
// clean-up. The last tests leave out openbox, and one puts a scripted window manager in its place
// to control when a move takes effect.
constexpr uid_t kNobody = 65534;

// The struct is zeroed and the copy stops one byte short of the array, so the path stays
// NUL-terminated. Callers need a path that fits in that space.
sockaddr_un addressOf(const fs::path& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    return addr;
}

// Returns a descriptor the caller must close, or -1. It records no test failure itself, because
// startServer() calls it repeatedly while the socket may not exist yet.
int connectTo(const fs::path& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un addr = addressOf(path);
    if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0)
        return fd;
    if (fd >= 0)
        close(fd);
    return -1;
}

// Everything the peer sends until it closes; nothing when it keeps the connection open for 10 s.
std::optional<std::string> readToEnd(int fd) {
    // The limit applies to each recv, so it measures 10 s of silence rather than 10 s in total.
    const timeval bound{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof(bound));
    std::string received;
    char buf[4096];
    for (;;) {
        const ssize_t n = recv(fd, buf, sizeof(buf), 0);
        if (n > 0)
            received.append(buf, static_cast<size_t>(n));
        else if (n < 0 && errno == EINTR)
            continue;
        else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return std::nullopt;
        else
            return received; // closed (or reset after closing)
    }
}

// One raw client: sends `bytes` (as much as the server takes), ends its side and returns the
// server's whole reply.
std::optional<std::string> exchange(const fs::path& socket, std::string_view bytes) {
    const int fd = connectTo(socket);
    // A failed connect returns a text, since nullopt already means that the peer kept the
    // connection open. A test that expects an empty reply therefore still fails here.
    if (fd < 0)
        return "(no connection)";
    while (!bytes.empty()) {
        // The server may close while we are still sending. Without MSG_NOSIGNAL that would raise
        // SIGPIPE and end the whole test process; with it, send just returns -1 and the reply is
        // still read.
        const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0)
            break; // the server may refuse before reading everything
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    // Closes only the sending direction: the server sees the end of the input, so a truncated
    // request cannot look like a slow one, and its reply can still arrive.
    shutdown(fd, SHUT_WR);
    std::optional<std::string> reply = readToEnd(fd);
    close(fd);
    return reply;
}

// Builds a request as the length followed by the payload. Passing `length` makes the header
// disagree with the payload: frame("-m", 40) announces 40 bytes and carries 2.
std::string frame(std::string_view payload, std::optional<uint32_t> length = {}) {
    const uint32_t n = length.value_or(static_cast<uint32_t>(payload.size()));
    std::string out;
    // Least significant byte first, whatever the host's byte order: a length of 300 (0x12C)
    // becomes 2C 01 00 00.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
    return out.append(payload);
}

// The last argument gets its NUL too. {"-m", "query", "--spaces"} gives 3 + 6 + 9 = 18 bytes, the
// size other tests here rely on.
std::string nulTerminated(std::initializer_list<std::string_view> args) {
    std::string out;
    for (std::string_view a : args)
        out.append(a).push_back('\0');
    return out;
}

// lstat reports on the path itself, not on a symlink's target. The mask keeps the setuid, setgid
// and sticky bits, so a stray one also breaks an exact comparison with 0700 or 0600.
mode_t permissionBits(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Our program against one test desktop.
class Yabai {
  public:
    // Keeps only a reference, so the desktop must outlive this object.
    explicit Yabai(TestDesktop& desktop) : desktop_(desktop) {}

    std::string program() const { return (desktop_.binDir() / "yabai").string(); }
    fs::path folder() const { return desktop_.home() / "runtime" / "vantorel"; }
    // Has to match the name the program builds for itself. The first character of the display is
    // dropped, so ":99" gives "yabai-99.0.socket".
    fs::path socketPath() const {
        return folder() / ("yabai-" + desktop_.display().substr(1) + ".0.socket");
    }

    // Runs the program to its end with a 10 s limit. With no arguments the program is a server, so
    // run({}) suits the tests in which that server must refuse to start.
    RunResult run(std::vector<std::string> args) {
        args.insert(args.begin(), program());
        return desktop_.runCapture(args, 10s);
    }

    // Returns at once, for a test that has to act while the client is still waiting for its
    // answer. The caller collects the exit status through the desktop's wait().
    pid_t spawn(std::vector<std::string> args) {
        args.insert(args.begin(), program());
        return desktop_.spawn(args);
    }

    // Starts a server and returns once its socket accepts connections; -1 when it does not.
    pid_t startServer() {
        const pid_t pid = desktop_.spawn({program()});
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        for (;;) {
            // A successful connect is the sign of readiness. The probe is closed without sending
            // anything, so the server must cope with an empty connection before the test proper
            // begins.
            if (const int fd = connectTo(socketPath()); fd >= 0) {
                close(fd);
                return pid;
            }
            // The 20 ms wait also paces the loop, and it notices a server that died early, so the
            // test fails at once with the exit code and does not use up the 10 s.
            if (const std::optional<int> status = desktop_.wait(pid, 20ms)) {
                ADD_FAILURE() << "the server exited with " << exitCode(*status);
                return -1;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the server did not open " << socketPath();
                desktop_.stop(pid);
                return -1;
            }
        }
    }

    // Stops the server by pid; it must exit cleanly and take its socket with it.
    void stopServer(pid_t pid) {
        // Checks the exit code as well as the file: a server killed by the stop, or one that left
        // its socket behind, fails the test that called this.
        EXPECT_EQ(exitCode(desktop_.stop(pid)), 0);
        EXPECT_FALSE(fs::exists(fs::symlink_status(socketPath())));
    }

    // A zero timeout only looks: no status yet means the process is still alive.
    bool running(pid_t pid) { return !desktop_.wait(pid, 0ms).has_value(); }

    // Output that is not JSON parses to a discarded value instead of throwing. Its size does not
    // match the four desktops expected, so the comparison fails and prints the output.
    void expectQueryAnswers(size_t desktops = 4) {
        const RunResult query = run({"-m", "query", "--spaces"});
        EXPECT_EQ(query.status, 0) << query.err;
        EXPECT_EQ(nlohmann::json::parse(query.out, nullptr, false).size(), desktops) << query.out;
    }

  private:
    TestDesktop& desktop_;
};

class YabaiTest : public ::testing::Test {
  protected:
    // Declared before `yabai`, which refers to it: members are built in this order and destroyed
    // in reverse. Each test gets its own desktop, so no server or window carries over.
    TestDesktop desktop{{.desktops = 4, .desktopNames = {"mail", "web", "code", "chat"}}};
    Yabai yabai{desktop};
};

TEST_F(YabaiTest, QueryListsEveryDesktopInOrder) {
    const pid_t server = yabai.startServer();
    ASSERT_GT(server, 0);

    const RunResult r = yabai.run({"-m", "query", "--spaces"});
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json spaces = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_TRUE(spaces.is_array()) << r.out;
    ASSERT_EQ(spaces.size(), 4u);
    const char* names[] = {"mail", "web", "code", "chat"};
    for (uint64_t i = 0; i < spaces.size(); ++i) {
        const nlohmann::json& s = spaces[i];
        SCOPED_TRACE(s.dump());
        // The type is checked before get(), which would quietly convert a float. The JSON library
        // parses 1 as unsigned, -1 as signed and 1.0 as a float.
        ASSERT_TRUE(s.at("id").is_number_unsigned());
        EXPECT_EQ(s.at("id").get<uint64_t>(), i + 1);
        ASSERT_TRUE(s.at("index").is_number_integer());
        EXPECT_EQ(s.at("index").get<int64_t>(), static_cast<int64_t>(i + 1));
        EXPECT_EQ(s.at("uuid"), "");
        EXPECT_EQ(s.at("display"), 1);
        EXPECT_EQ(s.at("type"), "user");
        EXPECT_EQ(s.at("label"), names[i]);
        // `i` counts from 0 like the X desktops, while id and index count from 1: desktop 0,
        // "mail", is reported as space 1.
        EXPECT_EQ(s.at("has-focus"), i == desktop.currentDesktop());
    }
    yabai.stopServer(server);
}

TEST_F(YabaiTest, MoveIsVisibleAsSoonAsTheClientExits) {
    const pid_t server = yabai.startServer();
    ASSERT_GT(server, 0);
    const Window window = desktop.openWindow({.title = "mover", .desktop = 0});
    const std::string id = std::to_string(window.id());

    // The last hop repeats the one before: already there, still a success.
    for (uint32_t index : {3u, 1u, 4u, 4u}) {
        // Spaces count from 1 on the command line and desktops from 0 in X, so the hops 3, 1, 4, 4
        // must land on desktops 2, 0, 3, 3.
        const RunResult r = yabai.run({"-m", "window", id, "--space", std::to_string(index)});
        EXPECT_EQ(r.status, 0) << "to " << index << ": " << r.err;
        // No waiting here: the server answers only once the window manager has moved it.
        EXPECT_EQ(desktop.windowDesktop(window.id()), index - 1) << "to " << index;
    }
    yabai.stopServer(server);
}

TEST_F(YabaiTest, RefusesUnknownWindowsAndSpaces) {
    const pid_t server = yabai.startServer();
    ASSERT_GT(server, 0);
    // Starts on desktop 1 so that a wrongly accepted request would show: clamping space 5 to 4
    // would move the window to desktop 3, and taking space 0 as the first would move it to desktop
    // 0.
    const Window window = desktop.openWindow({.desktop = 1});
    const std::string id = std::to_string(window.id());
    // The fixture's root window is a window, but not a client the window manager manages.
    const std::string root = std::to_string(desktop.root());

    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"-m", "window", "123", "--space", "1"}, "could not locate the window with id 123"},
        {{"-m", "window", root, "--space", "1"}, "could not locate the window with id " + root},
        {{"-m", "window", id, "--space", "5"}, "could not locate space with index 5"},
        {{"-m", "window", id, "--space", "0"}, "could not locate space with index 0"},
    };
    for (const Case& c : cases) {
        const RunResult r = yabai.run(c.args);
        EXPECT_NE(r.status, 0) << c.message;
        EXPECT_THAT(r.err, HasSubstr(c.message));
    }
    EXPECT_EQ(desktop.windowDesktop(window.id()), 1u);
    yabai.stopServer(server);
}

TEST_F(YabaiTest, CommandsWithoutAServerFailToConnect) {
    // Both lines are well formed, so the client gets past its usage check and fails only at the
    // connection.
    const std::vector<std::string> commands[] = {
        {"-m", "query", "--spaces"},
        {"-m", "window", "123", "--space", "1"},
    };
    // Once without the folder, once with a server that came and went.
    for (bool hadServer : {false, true}) {
        if (hadServer) {
            const pid_t server = yabai.startServer();
            ASSERT_GT(server, 0);
            yabai.stopServer(server);
        }
        for (const auto& args : commands) {
            const RunResult r = yabai.run(args);
            EXPECT_NE(r.status, 0) << args.at(1);
            EXPECT_THAT(r.err, HasSubstr("failed to connect")) << args.at(1);
        }
    }
}

TEST_F(YabaiTest, BadCommandLinesAreRefusedWithoutAServer) {
    // No server runs: a usage error proves the line was judged before any connection.
    const std::vector<std::string> cases[] = {
        {"-m", "query"},
        {"-m", "query", "--windows"},
        {"-m", "space", "--focus", "2"},
        {"-m", "window", "12", "--space"},
        {"-m", "window", "12", "--space", "2", "3"},
        {"-m", "window", "abc", "--space", "2"},
        {"-m", "window", "0", "--space", "2"},
        {"-m", "window", "12", "--space", "x"},
        {"-m", "window", "4294967296", "--space", "2"},
        {"--version"},
    };
    // A window id must be a nonzero decimal number that fits 32 bits: 4294967296 is 2^32, one too
    // many. "--space 0" is not among these cases because it is well formed; the server refuses it,
    // as RefusesUnknownWindowsAndSpaces checks.
    for (const auto& args : cases) {
        const RunResult r = yabai.run(args);
        EXPECT_NE(r.status, 0) << testing::PrintToString(args);
        EXPECT_THAT(r.err, HasSubstr("usage:")) << testing::PrintToString(args);
        EXPECT_THAT(r.err, Not(HasSubstr("failed to connect")));
    }
}

TEST_F(YabaiTest, OneServerPerDisplay) {
    const pid_t first = yabai.startServer();
    ASSERT_GT(first, 0);

    // Without arguments this is a second server. If it started serving instead of refusing, it
    // would run into the time limit, which the next check catches.
    const RunResult second = yabai.run({});
    EXPECT_FALSE(second.timedOut);
    EXPECT_NE(second.status, 0);
    EXPECT_THAT(second.err, HasSubstr("yabai: another server is already running for display " +
                                      desktop.display()));
    // The first server kept its socket.
    EXPECT_TRUE(yabai.running(first));
    yabai.expectQueryAnswers();
    yabai.stopServer(first);
}

TEST_F(YabaiTest, ReplacesTheSocketOfAKilledServer) {
    const pid_t killed = yabai.startServer();
    // Must stay ahead of the kill: startServer() returns -1 on failure, and kill(-1, ...) signals
    // every process the user may signal.
    ASSERT_GT(killed, 0);
    // SIGKILL cannot be handled, so the server has no chance to remove its socket file.
    ASSERT_EQ(kill(killed, SIGKILL), 0);
    ASSERT_TRUE(desktop.wait(killed, 10s).has_value());
    // The file outlives its server. Connecting to it fails because nothing listens, and a bind to
    // an existing path fails too, so the replacement has to clear the old file first.
    ASSERT_TRUE(fs::is_socket(yabai.socketPath()));
    const RunResult orphaned = yabai.run({"-m", "query", "--spaces"});
    EXPECT_THAT(orphaned.err, HasSubstr("failed to connect"));

    const pid_t replacement = yabai.startServer();
    ASSERT_GT(replacement, 0);
    yabai.expectQueryAnswers();
    yabai.stopServer(replacement);
}

TEST_F(YabaiTest, SocketAndFolderArePrivate) {
    const pid_t server = yabai.startServer();
    ASSERT_GT(server, 0);
    EXPECT_EQ(permissionBits(yabai.folder()), 0700u);
    EXPECT_EQ(permissionBits(yabai.socketPath()), 0600u);
    EXPECT_TRUE(fs::is_socket(fs::symlink_status(yabai.socketPath())));
    yabai.stopServer(server);
}

TEST_F(YabaiTest, RefusesAFolderOthersCouldTamperWith) {
    const fs::path elsewhere = desktop.home() / "elsewhere";
    struct Case {
        const char* name;
        std::function<void()> prepare;
        // Only root can give a folder to another user, so that case is skipped for everyone else.
        bool needsRoot = false;
    };
    const Case cases[] = {
        {"group-readable folder",
         [&] {
             fs::create_directory(yabai.folder());
             // This makes the mode 0750, so the group bits are the only difference from the 0700
             // the server uses for its own folder.
             fs::permissions(yabai.folder(),
                             fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
         }},
        {"symlink to a private folder",
         [&] {
             // The target is an ordinary 0700 folder of the same user, which leaves the link
             // itself as the only reason to refuse.
             fs::create_directory(elsewhere);
             fs::permissions(elsewhere, fs::perms::owner_all);
             fs::create_directory_symlink(elsewhere, yabai.folder());
         }},
        {"plain file", [&] { std::ofstream(yabai.folder()) << "x"; }},
        {"folder of another user",
         [&] {
             fs::create_directory(yabai.folder());
             // The mode is right, so only the owner can be the reason for the refusal.
             fs::permissions(yabai.folder(), fs::perms::owner_all);
             ASSERT_EQ(chown(yabai.folder().c_str(), kNobody, kNobody), 0);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && geteuid() != 0)
            continue;
        // remove_all deletes a symlink without following it, so the link's target needs its own
        // removal below. Every case starts with neither path present.
        fs::remove_all(yabai.folder());
        fs::remove_all(elsewhere);
        c.prepare();

        const RunResult r = yabai.run({});
        EXPECT_FALSE(r.timedOut);
        EXPECT_NE(r.status, 0);
        EXPECT_THAT(r.err, HasSubstr(yabai.folder().string()));
        // A server that followed the symlink would have left its socket in the target folder.
        EXPECT_FALSE(fs::exists(elsewhere / fs::path(yabai.socketPath()).filename()));
    }
}

TEST_F(YabaiTest, MalformedRequestsAreRefusedWithoutHarm) {
    const pid_t server = yabai.startServer();
    ASSERT_GT(server, 0);
    const Window window = desktop.openWindow({.desktop = 0});
    const std::string id = std::to_string(window.id());

    struct Case {
        const char* name;
        std::string bytes;
        bool answered; // a well-framed answer with a failure status; else closed silently
    };
    // Sizes are chosen close to valid ones. The request without a final NUL has 17 bytes instead
    // of 18, and its length is given explicitly because the literal contains NULs. Index
    // 4294967297 is 2^32 + 1, which cut to 32 bits would be the valid space 1. The trailing "junk"
    // arrives as 4 bytes beyond an announced length of 18.
    const Case cases[] = {
        {"largest length field", frame("", 0xFFFFFFFF), true},
        {"length past the bound, with the bytes",
         frame(std::string(yabai::kMaxRequestBytes + 1, 'a')), true},
        {"zero length", frame(""), true},
        {"no final NUL", frame(std::string_view("-m\0query\0--spaces", 17)), true},
        {"bytes past the length", frame(nulTerminated({"-m", "query", "--spaces"})) + "junk", true},
        {"unknown command", frame(nulTerminated({"-m", "frobnicate"})), true},
        {"extra argument", frame(nulTerminated({"-m", "query", "--spaces", "--spaces"})), true},
        {"non-numeric window", frame(nulTerminated({"-m", "window", "1;id", "--space", "1"})),
         true},
        {"window 0", frame(nulTerminated({"-m", "window", "0", "--space", "1"})), true},
        {"index past 32 bits", frame(nulTerminated({"-m", "window", id, "--space", "4294967297"})),
         true},
        {"many empty arguments", frame(std::string(200, '\0')), true},
        {"header cut short", std::string("\x10\x00", 2), false},
        {"payload cut short", frame("-m", 40), false},
        {"nothing at all", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<std::string> reply = exchange(yabai.socketPath(), c.bytes);
        ASSERT_TRUE(reply.has_value()) << "the server kept the connection open";
        if (!c.answered) {
            // These requests never became complete, so the server must close without sending a
            // single byte, not even an error frame.
            EXPECT_EQ(*reply, "");
            continue;
        }
        const yabai::DecodedResponse answer = yabai::decodeResponse(*reply);
        ASSERT_EQ(answer.state, yabai::Decode::complete) << answer.error;
        EXPECT_NE(answer.response.status, yabai::kStatusOK);
        EXPECT_EQ(answer.response.out, "");
        EXPECT_NE(answer.response.err, "");
    }
    // Checked after all the cases, on the same server: it is still alive, has moved nothing and
    // still answers a proper query.
    EXPECT_TRUE(yabai.running(server));
    EXPECT_EQ(desktop.windowDesktop(window.id()), 0u);
    yabai.expectQueryAnswers();
    yabai.stopServer(server);
}

TEST_F(YabaiTest, SilentClientIsDroppedAndBlocksNobody) {
    const pid_t server = yabai.startServer();
    ASSERT_GT(server, 0);
    const int silent = connectTo(yabai.socketPath());
    ASSERT_GE(silent, 0);
    const int halfway = connectTo(yabai.socketPath());
    ASSERT_GE(halfway, 0);
    // The first two of the four header bytes for a length of 18, so the server is left waiting
    // inside the header.
    ASSERT_EQ(send(halfway, "\x12\x00", 2, MSG_NOSIGNAL), 2);

    // Others are served while those two hang around...
    yabai.expectQueryAnswers();
    // ...and both are dropped without an answer instead of being held open.
    EXPECT_EQ(readToEnd(silent), std::optional<std::string>(""));
    // Unlike exchange(), neither connection has ended its sending side. The server sees no end of
    // input, so it has to drop them by its own time limit, within the 10 s readToEnd() allows.
    EXPECT_EQ(readToEnd(halfway), std::optional<std::string>(""));
    close(silent);
    close(halfway);
    EXPECT_TRUE(yabai.running(server));
    yabai.stopServer(server);
}

// In a forked child: connects with effective uid `uid` and sends a query. File access stays with
// root (fsuid 0), so the 0700 folder lets the connect through and only the server's own check
// can refuse it. Exit 0: answered; 1: closed without an answer; 2: no connection.
[[noreturn]] void queryAs(uid_t uid, const sockaddr_un& addr, const std::string& request) {
    // The order matters: seteuid also changes the filesystem uid, so setfsuid(0) has to follow it.
    // Exit code 3 means the switch failed. The child leaves through _exit so that it does not run
    // the test program's exit handlers or flush its copied buffers.
    if (seteuid(uid) != 0)
        _exit(3);
    setfsuid(0);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0)
        _exit(2);
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) < 0) {
        // Already closed by the server: no answer is coming.
    }
    const timeval bound{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof(bound));
    char byte;
    // One byte is enough to tell an answer from a plain close; the content is not examined here.
    _exit(recv(fd, &byte, 1, 0) == 1 ? 0 : 1);
}

TEST_F(YabaiTest, ConnectionsFromAnotherUserAreDropped) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to connect as another user";
    const pid_t server = yabai.startServer();
    ASSERT_GT(server, 0);
    // The address and the request are built before the fork, so the child only has to make system
    // calls.
    const sockaddr_un addr = addressOf(yabai.socketPath());
    const std::string request = frame(nulTerminated({"-m", "query", "--spaces"}));

    // Our own uid is the control: the same child code gets its answer.
    struct Case {
        uid_t uid;
        int expected;
    };
    for (const Case c : {Case{0, 0}, Case{kNobody, 1}}) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            queryAs(c.uid, addr, request);
        // Longer than the child's own 10 s receive limit, so the child normally ends by itself;
        // stopProcess is for one that does not.
        std::optional<int> status = waitProcess(child, 20s);
        if (!status)
            status = stopProcess(child);
        EXPECT_EQ(exitCode(*status), c.expected) << "uid " << c.uid;
    }
    EXPECT_TRUE(yabai.running(server));
    yabai.expectQueryAnswers();
    yabai.stopServer(server);
}

// The server must give up by itself on a display without a window manager, and must leave no
// socket for clients to find.
TEST(YabaiServer, NeedsAnEwmhWindowManager) {
    TestDesktop bare({.startWindowManager = false});
    Yabai yabai(bare);
    const RunResult r = yabai.run({});
    EXPECT_FALSE(r.timedOut);
    EXPECT_NE(r.status, 0);
    EXPECT_THAT(r.err, HasSubstr("window manager"));
    EXPECT_FALSE(fs::exists(yabai.socketPath()));
}

// A window manager played by the test on its own connection: it publishes the EWMH desktop
// properties and one client window, and applies a _NET_WM_DESKTOP request only when the test says
// so. That shows when the server answers relative to the move, which openbox makes too quick to
// see.
class ScriptedWindowManager {
  public:
    ScriptedWindowManager(const std::string& display, uint32_t desktops)
        : c_(xcb_connect(display.c_str(), nullptr)) {
        if (xcb_connection_has_error(c_))
            throw std::runtime_error("cannot connect to " + display);
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        const uint32_t redirect =
            XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        // X lets only one client select SubstructureRedirect on the root window. The checked
        // request waits for the result, so a window manager that is already running shows up here
        // as an error.
        xcb_generic_error_t* error = xcb_request_check(
            c_, xcb_change_window_attributes_checked(c_, root_, XCB_CW_EVENT_MASK, &redirect));
        if (error) {
            std::free(error);
            throw std::runtime_error("another window manager runs");
        }
        const xcb_window_t check = newWindow();
        client_ = newWindow();
        // EWMH asks for this property twice: the root names a child window, and that window names
        // itself, which tells a live window manager from a leftover property.
        setCardinals(root_, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW, {check});
        setCardinals(check, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW, {check});
        setCardinals(root_, "_NET_NUMBER_OF_DESKTOPS", XCB_ATOM_CARDINAL, {desktops});
        setCardinals(root_, "_NET_CURRENT_DESKTOP", XCB_ATOM_CARDINAL, {0});
        // Being listed here is what makes the window a managed client; the root window is refused
        // elsewhere for lacking that.
        setCardinals(root_, "_NET_CLIENT_LIST", XCB_ATOM_WINDOW, {client_});
        // Comes last because its round trip also covers the property changes above, which xcb may
        // still hold in its buffer. Once the constructor returns, a server started afterwards sees
        // all of them.
        setDesktop(0);
    }
    // Closing the connection makes the X server destroy both windows and release the redirect. A
    // copy would close the same connection twice, hence the deleted copy operations.
    ~ScriptedWindowManager() { xcb_disconnect(c_); }
    ScriptedWindowManager(const ScriptedWindowManager&) = delete;
    ScriptedWindowManager& operator=(const ScriptedWindowManager&) = delete;

    uint32_t client() const { return client_; }

    // Applies a move to the client window; returns after the X server has done it.
    void setDesktop(uint32_t desktop) {
        setCardinals(client_, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL, {desktop});
        sync();
    }

    // The next _NET_WM_DESKTOP request sent to the root: {window, data.l[0], data.l[1]}. Requests
    // already made reach us before a round trip ends, so a zero timeout still sees them.
    std::optional<std::array<uint32_t, 3>> takeDesktopRequest(std::chrono::milliseconds timeout) {
        sync();
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        const xcb_atom_t wanted = atom("_NET_WM_DESKTOP");
        for (;;) {
            while (xcb_generic_event_t* ev = xcb_poll_for_event(c_)) {
                std::optional<std::array<uint32_t, 3>> found;
                // The top bit marks events made with SendEvent, as client messages are, so it has
                // to be masked off before comparing types.
                if ((ev->response_type & 0x7F) == XCB_CLIENT_MESSAGE) {
                    const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(ev);
                    if (m->type == wanted && m->format == 32)
                        found = {m->window, m->data.data32[0], m->data.data32[1]};
                }
                // The wanted values were copied into `found`, so the event can be freed before
                // returning. Events that do not match are dropped, and each call takes at most one
                // request, leaving later ones for the next call.
                std::free(ev);
                if (found)
                    return found;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || xcb_connection_has_error(c_))
                return std::nullopt;
            // Sleeps only after xcb's own queue has been emptied: an event xcb has already read no
            // longer makes the descriptor readable. An early wake-up just goes round the loop with
            // the time that is left.
            pollfd p{xcb_get_file_descriptor(c_), POLLIN, 0};
            poll(&p, 1, static_cast<int>(left.count()));
        }
    }

  private:
    // Needs root_ to be set. The window is input-only and never mapped, since only its id and
    // properties matter; X requires depth and border width 0 for that class.
    xcb_window_t newWindow() {
        const xcb_window_t w = xcb_generate_id(c_);
        xcb_create_window(c_, 0, w, root_, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        return w;
    }

    // The 0 asks X to create the atom if it does not exist yet, so a name no one has used still
    // gets a valid one. Each call is a round trip.
    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(r);
        return a;
    }

    // Replaces the whole property with 32-bit items. The request may stay in xcb's buffer, so a
    // caller that needs it done must call sync() afterwards.
    void setCardinals(xcb_window_t w, const char* prop, xcb_atom_t type,
                      std::vector<uint32_t> values) {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atom(prop), type, 32,
                            static_cast<uint32_t>(values.size()), values.data());
    }

    // X handles the requests of one connection in order, so the reply to this harmless query
    // proves that everything sent before it has been carried out.
    void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

    xcb_connection_t* c_;
    xcb_window_t root_ = XCB_NONE;
    xcb_window_t client_ = XCB_NONE;
};

TEST(YabaiServer, AnswersAMoveOnlyOnceTheWindowManagerHasAppliedIt) {
    TestDesktop bare({.startWindowManager = false});
    // Must exist before the server starts, because the server refuses a display without a window
    // manager.
    ScriptedWindowManager wm(bare.display(), 4);
    Yabai yabai(bare);
    const pid_t server = yabai.startServer();
    ASSERT_GT(server, 0);
    const std::string id = std::to_string(wm.client());

    // Spawned rather than run: run() would block until the client ends, while this test has to
    // play the window manager in the meantime.
    const pid_t client = yabai.spawn({"-m", "window", id, "--space", "3"});
    const auto request = wm.takeDesktopRequest(10s);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ((*request)[0], wm.client());
    EXPECT_EQ((*request)[1], 2u) << "0-based desktop";
    EXPECT_EQ((*request)[2], 2u) << "source indication: pager";
    // Not applied yet, so the client must still be waiting. (The server gives up only after
    // a second; this looks for a client that did not wait at all.)
    const std::optional<int> early = bare.wait(client, 200ms);
    EXPECT_FALSE(early.has_value()) << "answered before the move landed";
    wm.setDesktop(2);
    // An early exit status is reused, because a child process can be collected only once.
    const std::optional<int> moved = early ? early : bare.wait(client, 10s);
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(exitCode(*moved), 0);

    // Already there: answered without asking the window manager.
    EXPECT_EQ(yabai.run({"-m", "window", id, "--space", "3"}).status, 0);
    // The first request was already taken off the queue above, so anything found here would come
    // from the second command.
    EXPECT_FALSE(wm.takeDesktopRequest(0ms).has_value());

    // A window manager that never applies the move: success after the bounded wait; the caller
    // checks the outcome itself.
    const RunResult ignored = yabai.run({"-m", "window", id, "--space", "1"});
    EXPECT_FALSE(ignored.timedOut);
    EXPECT_EQ(ignored.status, 0) << ignored.err;
    // The request for desktop 0 was really made, and the window still sits on desktop 2 because
    // the test never applied it. Together the two checks show that the success came from the
    // server's wait running out.
    EXPECT_TRUE(wm.takeDesktopRequest(0ms).has_value());
    EXPECT_EQ(bare.windowDesktop(wm.client()), 2u);

    yabai.stopServer(server);
}

} // namespace
} // namespace vantorel::test
