// Our `yabai` as Vantorel runs it: a server on a real Xvfb + openbox, real client processes, and
// raw connections to its socket.

#include "platform/linux/single_instance.h"
#include "test_desktop.h"
#include "yabai/protocol.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

namespace vantorel::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr uid_t kNobody = 65534;

sockaddr_un addressOf(const fs::path& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    return addr;
}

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
    if (fd < 0)
        return "(no connection)";
    while (!bytes.empty()) {
        const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0)
            break; // the server may refuse before reading everything
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    shutdown(fd, SHUT_WR);
    std::optional<std::string> reply = readToEnd(fd);
    close(fd);
    return reply;
}

std::string frame(std::string_view payload, std::optional<uint32_t> length = {}) {
    const uint32_t n = length.value_or(static_cast<uint32_t>(payload.size()));
    std::string out;
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
    return out.append(payload);
}

std::string nulTerminated(std::initializer_list<std::string_view> args) {
    std::string out;
    for (std::string_view a : args)
        out.append(a).push_back('\0');
    return out;
}

// CPU time (user + system) a process has used so far.
std::chrono::milliseconds cpuTime(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    // Fields after the command name, which is in parentheses and may hold spaces.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
            stime = std::stoull(field);
    }
    return std::chrono::milliseconds((utime + stime) * 1000 / sysconf(_SC_CLK_TCK));
}

// The state letter of a process from /proc (R, S, T for stopped...); '?' when unreadable.
char processState(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), {});
    const size_t end = stat.rfind(')');
    return end != std::string::npos && end + 2 < stat.size() ? stat[end + 2] : '?';
}

// Text a terminal shows as it stands: no control characters but newlines, no invalid UTF-8.
bool harmless(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte < 0x20 && byte != '\n') || byte == 0x7F || byte == 0xFF || byte == 0xFE)
            return false;
    }
    return true;
}

mode_t permissionBits(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Our program against one test desktop.
class Yabai {
  public:
    explicit Yabai(TestDesktop& desktop) : desktop_(desktop) {}

    std::string program() const { return (desktop_.binDir() / "yabai").string(); }
    fs::path folder() const { return desktop_.home() / "runtime" / "vantorel"; }
    fs::path socketPath() const {
        return folder() / ("yabai-" + desktop_.display().substr(1) + ".0.socket");
    }

    RunResult run(std::vector<std::string> args) {
        args.insert(args.begin(), program());
        return desktop_.runCapture(args, 10s);
    }

    pid_t spawn(std::vector<std::string> args) {
        args.insert(args.begin(), program());
        return desktop_.spawn(args);
    }

    // Starts a server and returns once its socket accepts connections; -1 when it does not.
    // With `errFile`, its standard error goes there.
    pid_t startServer(const fs::path& errFile = {}) {
        const pid_t pid =
            errFile.empty()
                ? desktop_.spawn({program()})
                : desktop_.spawn({"/bin/sh", "-c", "exec \"$0\" 2>\"$1\"", program(), errFile});
        std::optional<int> exited;
        const Waited accepts = waitUntil(
            [&] {
                const int fd = connectTo(socketPath());
                if (fd >= 0)
                    close(fd);
                return fd >= 0 || exited;
            },
            10s,
            [&](std::chrono::milliseconds left) {
                exited = desktop_.wait(pid, std::min(left, 20ms));
            });
        if (exited) {
            ADD_FAILURE() << "the server exited with " << exitCode(*exited);
            return -1;
        }
        if (!accepts) {
            ADD_FAILURE() << "the server did not open " << socketPath() << ": "
                          << accepts.message();
            desktop_.stop(pid);
            return -1;
        }
        return pid;
    }

    // Stops the server by pid; it must exit cleanly and take its socket with it.
    void stopServer(pid_t pid) {
        EXPECT_EQ(exitCode(desktop_.stop(pid)), 0);
        EXPECT_FALSE(fs::exists(fs::symlink_status(socketPath())));
    }

    bool running(pid_t pid) { return !desktop_.wait(pid, 0ms).has_value(); }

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
    TestDesktop desktop{{.desktops = 4}};
    Yabai yabai{desktop};
};

// The query, the move and the refusals both platforms share are tested in both_cli_test.cpp.
// The root window is a window, but not a client the window manager manages.
TEST_F(YabaiTest, RefusesTheRootWindow) {
    const pid_t server = yabai.startServer();
    ASSERT_GT(server, 0);
    const std::string root = std::to_string(desktop.root());
    const RunResult r = yabai.run({"-m", "window", root, "--space", "1"});
    EXPECT_NE(r.status, 0);
    EXPECT_THAT(r.err, HasSubstr("could not locate the window with id " + root));
    yabai.stopServer(server);
}

TEST_F(YabaiTest, CommandsWithoutAServerFailToConnect) {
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
            EXPECT_THAT(r.err,
                        HasSubstr("start one with `" + fs::canonical(yabai.program()).string() +
                                  "` with no arguments"));
        }
    }
    // Installed, yabai is off the PATH: the hint names it as a command a shell runs as it
    // stands, wherever it lies.
    const fs::path odd = desktop.home() / "it's $HOME" / "yabai";
    fs::create_directories(odd.parent_path());
    fs::copy_file(yabai.program(), odd);
    const RunResult moved = desktop.runCapture({odd.string(), "-m", "query", "--spaces"}, 10s);
    const std::string::size_type from = moved.err.find("start one with `");
    ASSERT_NE(from, std::string::npos) << moved.err;
    const std::string command =
        moved.err.substr(from + 16, moved.err.find('`', from + 16) - from - 16);
    const RunResult pasted = desktop.runCapture({"sh", "-c", command + " --help"}, 10s);
    EXPECT_EQ(pasted.status, 0) << command << ": " << pasted.err;
    EXPECT_THAT(pasted.out, HasSubstr("usage"));
    // With vantorel running on this screen, telling its user to start it is no help.
    sys::SingleInstance running(yabai.folder(), desktop.display().substr(1) + ".0");
    ASSERT_EQ(running.state(), sys::SingleInstance::State::primary) << running.error();
    const RunResult r = yabai.run(commands[0]);
    EXPECT_NE(r.status, 0);
    EXPECT_THAT(r.err, HasSubstr("failed to connect"));
    EXPECT_THAT(r.err, Not(HasSubstr("start vantorel")));
    EXPECT_THAT(r.err, Not(HasSubstr("start one with")));
}

TEST_F(YabaiTest, BadCommandLinesAreRefusedWithoutAServer) {
    // No server runs: a usage error proves the line was judged before any connection.
    struct Case {
        std::vector<std::string> args;
        std::string message; // names the argument at fault
    };
    const Case cases[] = {
        {{"-m", "query"}, "missing --spaces"},
        {{"-m", "query", "--windows"}, "argument 3 '--windows'"},
        // The Space comes right after its domain, as the window does in a move.
        {{"-m", "space", "--focus", "2"}, "argument 3 '--focus' is not a space index"},
        {{"-m", "display", "--focus", "2"}, "argument 2 'display'"},
        {{"-m", "window", "12", "--space"}, "missing the space index"},
        {{"-m", "window", "12", "--space", "2", "3"}, "argument 6 '3'"},
        {{"-m", "window", "abc", "--space", "2"}, "argument 3 'abc'"},
        {{"-m", "window", "0", "--space", "2"}, "argument 3 '0' is not a window id"},
        {{"-m", "window", "12", "--space", "x"}, "argument 5 'x'"},
        {{"-m", "window", "4294967296", "--space", "2"}, "argument 3 '4294967296'"},
        {{"--version"}, "argument 1 '--version'"},
        // Quoted back cut and escaped: no terminal escapes, no invalid UTF-8, no 100 KB echo.
        {{"-m", "window", "\x1b[2J\xff\xfe" + std::string(100000, '9'), "--space", "2"},
         "argument 3 '\\x1b[2J\\xff\\xfe" + std::string(kMaxQuotedBytes - 6, '9') + "…'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.at(0) + " " + (c.args.size() > 1 ? c.args[1] : ""));
        const RunResult r = yabai.run(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_THAT(r.err, HasSubstr(c.message));
        EXPECT_THAT(r.err, Not(HasSubstr("usage:")));
        EXPECT_THAT(r.err, Not(HasSubstr("failed to connect")));
        EXPECT_TRUE(harmless(r.err)) << r.err.substr(0, 300);
        EXPECT_LT(r.err.size(), 400u);
    }
    const RunResult help = yabai.run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_THAT(help.out, HasSubstr("usage:"));
}

TEST_F(YabaiTest, OneServerPerDisplay) {
    const pid_t first = yabai.startServer();
    ASSERT_GT(first, 0);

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
    ASSERT_GT(killed, 0);
    ASSERT_EQ(kill(killed, SIGKILL), 0);
    ASSERT_TRUE(desktop.wait(killed, 10s).has_value());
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
        bool needsRoot = false;
    };
    const Case cases[] = {
        {"group-readable folder",
         [&] {
             fs::create_directory(yabai.folder());
             fs::permissions(yabai.folder(),
                             fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
         }},
        {"symlink to a private folder",
         [&] {
             fs::create_directory(elsewhere);
             fs::permissions(elsewhere, fs::perms::owner_all);
             fs::create_directory_symlink(elsewhere, yabai.folder());
         }},
        {"plain file", [&] { std::ofstream(yabai.folder()) << "x"; }},
        {"folder of another user",
         [&] {
             fs::create_directory(yabai.folder());
             fs::permissions(yabai.folder(), fs::perms::owner_all);
             ASSERT_EQ(chown(yabai.folder().c_str(), kNobody, kNobody), 0);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && geteuid() != 0)
            continue;
        fs::remove_all(yabai.folder());
        fs::remove_all(elsewhere);
        c.prepare();

        const RunResult r = yabai.run({});
        EXPECT_FALSE(r.timedOut);
        EXPECT_NE(r.status, 0);
        EXPECT_THAT(r.err, HasSubstr(yabai.folder().string()));
        EXPECT_FALSE(fs::exists(elsewhere / fs::path(yabai.socketPath()).filename()));
    }
}

TEST_F(YabaiTest, MalformedRequestsAreRefusedWithoutHarm) {
    const pid_t server = yabai.startServer();
    ASSERT_GT(server, 0);
    const Window window = desktop.openWindow({.desktop = 0});
    const std::string id = std::to_string(window.id());

    // Every one gets a well-framed answer with a failure status, never a silent close.
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"largest length field", frame("", 0xFFFFFFFF)},
        {"length past the bound, with the bytes",
         frame(std::string(yabai_server::kMaxRequestBytes + 1, 'a'))},
        {"zero length", frame("")},
        {"no final NUL", frame(std::string_view("-m\0query\0--spaces", 17))},
        {"bytes past the length", frame(nulTerminated({"-m", "query", "--spaces"})) + "junk"},
        {"unknown command", frame(nulTerminated({"-m", "frobnicate"}))},
        {"extra argument", frame(nulTerminated({"-m", "query", "--spaces", "--spaces"}))},
        {"non-numeric window", frame(nulTerminated({"-m", "window", "1;id", "--space", "1"}))},
        {"window 0", frame(nulTerminated({"-m", "window", "0", "--space", "1"}))},
        {"index past 32 bits", frame(nulTerminated({"-m", "window", id, "--space", "4294967297"}))},
        {"many empty arguments", frame(std::string(200, '\0'))},
        {"long command of escapes and invalid bytes",
         frame(nulTerminated({"-m", std::string(4000, '\x1b') + "\xff"}))},
        {"header cut short", std::string("\x10\x00", 2)},
        {"payload cut short", frame("-m", 40)},
        {"nothing at all", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<std::string> reply = exchange(yabai.socketPath(), c.bytes);
        ASSERT_TRUE(reply.has_value()) << "the server kept the connection open";
        const yabai_server::DecodedResponse answer = yabai_server::decodeResponse(*reply);
        ASSERT_EQ(answer.state, yabai_server::Decode::complete) << answer.error;
        EXPECT_NE(answer.response.status, yabai_server::kStatusOK);
        EXPECT_EQ(answer.response.out, "");
        EXPECT_NE(answer.response.err, "");
        EXPECT_TRUE(harmless(answer.response.err)) << answer.response.err.substr(0, 300);
        EXPECT_LT(answer.response.err.size(), 400u);
    }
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
    ASSERT_EQ(send(halfway, "\x12\x00", 2, MSG_NOSIGNAL), 2);

    // Others are served while those two hang around...
    yabai.expectQueryAnswers();
    // ...and both are dropped with an answer that says why instead of being held open.
    for (const int fd : {silent, halfway}) {
        const std::optional<std::string> reply = readToEnd(fd);
        ASSERT_TRUE(reply.has_value()) << "the server kept the connection open";
        const yabai_server::DecodedResponse answer = yabai_server::decodeResponse(*reply);
        ASSERT_EQ(answer.state, yabai_server::Decode::complete) << answer.error;
        EXPECT_NE(answer.response.status, yabai_server::kStatusOK);
        EXPECT_THAT(answer.response.err, HasSubstr("no complete request"));
        close(fd);
    }
    EXPECT_TRUE(yabai.running(server));
    yabai.stopServer(server);
}

// In a forked child: connects with effective uid `uid` and sends a query. File access stays with
// root (fsuid 0), so the 0700 folder lets the connect through and only the server's own check
// can refuse it. Exit 0: answered; 1: closed without an answer; 2: no connection.
[[noreturn]] void queryAs(uid_t uid, const sockaddr_un& addr, const std::string& request) {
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
    _exit(recv(fd, &byte, 1, 0) == 1 ? 0 : 1);
}

TEST_F(YabaiTest, ConnectionsFromAnotherUserAreDropped) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to connect as another user";
    const pid_t server = yabai.startServer();
    ASSERT_GT(server, 0);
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
        std::optional<int> status = waitProcess(child, 20s);
        if (!status)
            status = stopProcess(child);
        EXPECT_EQ(exitCode(*status), c.expected) << "uid " << c.uid;
    }
    EXPECT_TRUE(yabai.running(server));
    yabai.expectQueryAnswers();
    yabai.stopServer(server);
}

TEST_F(YabaiTest, ServerExitsOnceItsSocketIsRemovedOrReplaced) {
    // Unreachable, a server would still look alive to its supervisor: it must exit so that a new
    // one takes over, and it must not take a socket that is not its own with it.
    const fs::path errFile = desktop.home() / "server.err";
    const fs::path impostor = yabai.folder() / "impostor.socket";
    const fs::path movedFolder = desktop.home() / "runtime" / "moved";
    struct Case {
        const char* name;
        std::function<void()> act;
        bool socketStays;
    };
    const Case cases[] = {
        {"socket removed", [&] { fs::remove(yabai.socketPath()); }, false},
        {"socket replaced",
         [&] {
             const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
             const sockaddr_un addr = addressOf(impostor);
             ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)), 0);
             close(fd);
             fs::rename(impostor, yabai.socketPath());
         },
         true},
        {"folder moved away", [&] { fs::rename(yabai.folder(), movedFolder); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const pid_t server = yabai.startServer(errFile);
        ASSERT_GT(server, 0);
        struct stat replaced {};
        c.act();
        lstat(yabai.socketPath().c_str(), &replaced);

        const std::optional<int> status = desktop.wait(server, 10s);
        ASSERT_TRUE(status.has_value()) << "still running";
        EXPECT_NE(exitCode(*status), 0);
        std::ifstream in(errFile);
        const std::string err((std::istreambuf_iterator<char>(in)), {});
        EXPECT_THAT(err, HasSubstr("was removed or replaced; exiting"));
        struct stat now {};
        EXPECT_EQ(lstat(yabai.socketPath().c_str(), &now) == 0 && now.st_ino == replaced.st_ino,
                  c.socketStays);

        fs::remove_all(movedFolder);
        const pid_t next = yabai.startServer();
        ASSERT_GT(next, 0);
        yabai.expectQueryAnswers();
        yabai.stopServer(next);
    }
}

// One client holds many idle connections and renews each before the server gives up on it,
// while 200 others each ask once: every one of them must be answered.
TEST_F(YabaiTest, IdleConnectionsLockNobodyOut) {
    const pid_t server = yabai.startServer();
    ASSERT_GT(server, 0);
    const fs::path errors = desktop.home() / "client-errors";
    constexpr size_t kHonest = 200;

    for (const size_t idle : {size_t{0}, size_t{64}, size_t{300}}) {
        SCOPED_TRACE(std::to_string(idle) + " idle connections");
        std::atomic<bool> stop{false};
        std::atomic<size_t> held{0};
        std::thread hog([&] {
            struct Held {
                int fd;
                std::chrono::steady_clock::time_point since;
            };
            std::deque<Held> conns;
            while (!stop) {
                const auto now = std::chrono::steady_clock::now();
                // Renew those the server has answered or dropped, and those about to time out.
                std::erase_if(conns, [now](const Held& h) {
                    pollfd p{h.fd, POLLIN, 0};
                    const bool gone = poll(&p, 1, 0) > 0 || now - h.since > 500ms;
                    if (gone)
                        close(h.fd);
                    return gone;
                });
                while (conns.size() < idle) {
                    const int fd = connectTo(yabai.socketPath());
                    if (fd < 0)
                        break;
                    conns.push_back({fd, std::chrono::steady_clock::now()});
                }
                held = conns.size();
                poll(nullptr, 0, 20);
            }
            for (const Held& h : conns)
                close(h.fd);
        });
        const bool holding = static_cast<bool>(desktop.waitFor([&] { return held == idle; }, 10s));

        fs::remove(errors);
        std::vector<pid_t> clients;
        for (size_t i = 0; i < kHonest; ++i)
            clients.push_back(desktop.spawn({"/bin/sh", "-c",
                                             "exec \"$0\" -m query --spaces >/dev/null 2>>\"$1\"",
                                             yabai.program(), errors}));
        size_t answered = 0;
        for (const pid_t client : clients) {
            std::optional<int> status = desktop.wait(client, 30s);
            if (!status)
                status = desktop.stop(client);
            answered += exitCode(*status) == 0;
        }
        stop = true;
        hog.join();

        EXPECT_TRUE(holding);
        std::ifstream in(errors);
        const std::string err((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(answered, kHonest) << err.substr(0, 2000);
        EXPECT_TRUE(yabai.running(server));
    }
    yabai.stopServer(server);
}

// The lowest descriptor number a process has free: the next one it would get.
int lowestFreeDescriptor(pid_t pid) {
    std::vector<int> open;
    for (const fs::directory_entry& e :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
        open.push_back(std::stoi(e.path().filename().string()));
    std::sort(open.begin(), open.end());
    int free = 0;
    for (const int fd : open)
        if (fd == free)
            ++free;
    return free;
}

TEST_F(YabaiTest, OutOfFileDescriptorsTheServerNeitherSpinsNorHangs) {
    struct Case {
        const char* name;
        int room;            // descriptors left for clients, at least
        std::string refusal; // what a query gets; empty: an answer
    };
    const Case cases[] = {
        {"room for a few clients", 5, ""},
        {"no room at all", 0, "out of file descriptors"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const pid_t server = yabai.startServer();
        ASSERT_GT(server, 0);
        // The connection startServer probed with holds a descriptor until the server has turned
        // it away; counted, it would leave one more place than the case says. Asleep, the server
        // is back in its loop with every pending connection handled.
        ASSERT_TRUE(desktop.waitFor([&] { return processState(server) == 'S'; }, 10s));
        const rlim_t limit = static_cast<rlim_t>(lowestFreeDescriptor(server) + c.room);
        const rlimit tight{limit, limit};
        ASSERT_EQ(prlimit(server, RLIMIT_NOFILE, &tight, nullptr), 0) << std::strerror(errno);

        std::vector<int> idle;
        for (int i = 0; i < 30; ++i)
            if (const int fd = connectTo(yabai.socketPath()); fd >= 0)
                idle.push_back(fd);
        EXPECT_EQ(idle.size(), 30u);

        // A fault check, not a speed target: a server spinning on accept burns the whole
        // interval; a sound one needs a small part of it.
        const std::chrono::milliseconds before = cpuTime(server);
        const RunResult query = yabai.run({"-m", "query", "--spaces"});
        poll(nullptr, 0, 1500);
        const std::chrono::milliseconds used = cpuTime(server) - before;
        EXPECT_LT(used, 500ms);

        EXPECT_FALSE(query.timedOut);
        if (c.refusal.empty()) {
            EXPECT_EQ(query.status, 0) << query.err;
        } else {
            EXPECT_NE(query.status, 0);
            EXPECT_THAT(query.err, HasSubstr(c.refusal));
        }
        for (const int fd : idle)
            close(fd);
        EXPECT_TRUE(yabai.running(server));
        yabai.stopServer(server);
    }
}

// Whether the X server answers a round trip within `bound`; a client holding a server grab keeps
// it from answering anyone else.
bool answersWithin(xcb_connection_t* c, std::chrono::milliseconds bound) {
    const unsigned sequence = xcb_get_input_focus(c).sequence;
    xcb_flush(c);
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        if (xcb_poll_for_reply(c, sequence, &reply, &error)) {
            std::free(reply);
            std::free(error);
            return true;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || xcb_connection_has_error(c)) {
            xcb_discard_reply(c, sequence);
            return false;
        }
        pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
        poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 50)));
    }
}

TEST_F(YabaiTest, MoveFailsWhenTheWindowManagerDoesNotApplyIt) {
    const pid_t server = yabai.startServer();
    ASSERT_GT(server, 0);
    const Window window = desktop.openWindow({.desktop = 0});
    const std::string id = std::to_string(window.id());
    const pid_t wm = desktop.windowManagerPid();
    ASSERT_GT(wm, 0);

    // A stopped window manager never applies the move. Stopped while it holds a server grab
    // (openbox grabs while it takes on a window), it would freeze the whole display instead:
    // then let it finish and stop it again.
    for (int attempt = 1;; ++attempt) {
        ASSERT_EQ(kill(wm, SIGSTOP), 0);
        ASSERT_TRUE(desktop.waitFor([wm] { return processState(wm) == 'T'; }));
        if (answersWithin(desktop.connection(), 2s))
            break;
        ASSERT_EQ(kill(wm, SIGCONT), 0);
        ASSERT_LT(attempt, 10) << "the window manager holds the display whenever it is stopped";
        std::cerr << "[ note ] the window manager was stopped inside a server grab; again\n";
        ASSERT_TRUE(answersWithin(desktop.connection(), 10s));
    }
    const RunResult r = yabai.run({"-m", "window", id, "--space", "3"});
    ASSERT_EQ(kill(wm, SIGCONT), 0);
    EXPECT_FALSE(r.timedOut);
    EXPECT_NE(r.status, 0);
    EXPECT_THAT(r.err, HasSubstr("the window manager did not move window " + id +
                                 " to space 3 within 1000 ms"));

    // Resumed, it moves the window again (whether it catches up on the first request or not);
    // the server is none the worse.
    const RunResult again = yabai.run({"-m", "window", id, "--space", "3"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(desktop.windowDesktop(window.id()), 2u);
    yabai.stopServer(server);
}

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
        xcb_generic_error_t* error = xcb_request_check(
            c_, xcb_change_window_attributes_checked(c_, root_, XCB_CW_EVENT_MASK, &redirect));
        if (error) {
            std::free(error);
            throw std::runtime_error("another window manager runs");
        }
        const xcb_window_t check = newWindow();
        client_ = newWindow();
        setCardinals(root_, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW, {check});
        setCardinals(check, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW, {check});
        setCardinals(root_, "_NET_NUMBER_OF_DESKTOPS", XCB_ATOM_CARDINAL, {desktops});
        setCardinals(root_, "_NET_CURRENT_DESKTOP", XCB_ATOM_CARDINAL, {0});
        setCardinals(root_, "_NET_CLIENT_LIST", XCB_ATOM_WINDOW, {client_});
        setDesktop(0);
    }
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
        const xcb_atom_t wanted = atom("_NET_WM_DESKTOP");
        std::optional<std::array<uint32_t, 3>> found;
        waitUntil(
            [&] {
                while (!found) {
                    xcb_generic_event_t* ev = xcb_poll_for_event(c_);
                    if (!ev)
                        break;
                    if ((ev->response_type & 0x7F) == XCB_CLIENT_MESSAGE) {
                        const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(ev);
                        if (m->type == wanted && m->format == 32)
                            found = {m->window, m->data.data32[0], m->data.data32[1]};
                    }
                    std::free(ev);
                }
                return found || xcb_connection_has_error(c_);
            },
            timeout,
            [&](std::chrono::milliseconds left) {
                pollfd p{xcb_get_file_descriptor(c_), POLLIN, 0};
                poll(&p, 1, static_cast<int>(left.count()));
            });
        return found;
    }

  private:
    xcb_window_t newWindow() {
        const xcb_window_t w = xcb_generate_id(c_);
        xcb_create_window(c_, 0, w, root_, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        return w;
    }

    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(r);
        return a;
    }

    void setCardinals(xcb_window_t w, const char* prop, xcb_atom_t type,
                      std::vector<uint32_t> values) {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atom(prop), type, 32,
                            static_cast<uint32_t>(values.size()), values.data());
    }

    void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

    xcb_connection_t* c_;
    xcb_window_t root_ = XCB_NONE;
    xcb_window_t client_ = XCB_NONE;
};

TEST(YabaiServer, AnswersAMoveOnlyOnceTheWindowManagerHasAppliedIt) {
    TestDesktop bare({.startWindowManager = false});
    ScriptedWindowManager wm(bare.display(), 4);
    Yabai yabai(bare);
    const pid_t server = yabai.startServer();
    ASSERT_GT(server, 0);
    const std::string id = std::to_string(wm.client());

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
    const std::optional<int> moved = early ? early : bare.wait(client, 10s);
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(exitCode(*moved), 0);

    // Already there: answered without asking the window manager.
    EXPECT_EQ(yabai.run({"-m", "window", id, "--space", "3"}).status, 0);
    EXPECT_FALSE(wm.takeDesktopRequest(0ms).has_value());

    // A window manager that never applies the move: a failure after the bounded wait that says
    // so.
    const RunResult ignored = yabai.run({"-m", "window", id, "--space", "1"});
    EXPECT_FALSE(ignored.timedOut);
    EXPECT_NE(ignored.status, 0);
    EXPECT_THAT(ignored.err, HasSubstr("did not move window " + id + " to space 1"));
    EXPECT_TRUE(wm.takeDesktopRequest(0ms).has_value());
    EXPECT_EQ(bare.windowDesktop(wm.client()), 2u);

    yabai.stopServer(server);
}

} // namespace
} // namespace vantorel::test
