// One application per user and screen: the lock, and the activation socket
// beside it, on real files in a temporary folder.

#include "platform/linux/single_instance.h"
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vantorel::sys {
namespace {

namespace fs = std::filesystem;
using State = SingleInstance::State;

class SingleInstanceTest : public ::testing::Test {
  protected:
    static mode_t mode(const fs::path& path) {
        struct stat st {};
        ::lstat(path.c_str(), &st);
        return st.st_mode & 07777;
    }

    static sockaddr_un addressOf(const fs::path& path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        return address;
    }

    // Sends raw bytes to the socket, as a client that does not follow the protocol.
    static void sendRaw(const fs::path& path, const std::string& bytes) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const sockaddr_un address = addressOf(path);
        ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
        ::close(fd);
    }

    test::TempDir temp{"vantorel-instance"};
    const fs::path& base = temp.path();
    const fs::path folder = base / "vantorel";
};

// Asked without touching the lock: the answer follows the holder, its screen,
// and a lock file a dead process left behind.
TEST_F(SingleInstanceTest, RunningIsReadFromTheLockTableWithoutTakingTheLock) {
    EXPECT_FALSE(instanceRunning(folder, ":3.0")); // no folder yet
    {
        SingleInstance running(folder, ":3.0");
        ASSERT_EQ(running.state(), State::primary) << running.error();
        EXPECT_TRUE(instanceRunning(folder, ":3.0"));
        EXPECT_FALSE(instanceRunning(folder, ":3.1"));
        EXPECT_FALSE(instanceRunning(base, ":3.0"));
    }
    ASSERT_TRUE(fs::exists(folder / "display-:3.0.lock"));
    EXPECT_FALSE(instanceRunning(folder, ":3.0"));
    // The question left the lock free for the next start.
    SingleInstance next(folder, ":3.0");
    EXPECT_EQ(next.state(), State::primary) << next.error();
}

TEST_F(SingleInstanceTest, ASecondStartFindsTheFirstAndAsksItToShowTheGrid) {
    SingleInstance first(folder, ":3.0");
    ASSERT_EQ(first.state(), State::primary) << first.error();
    int shown = 0;
    first.setShowGridHandler([&] { ++shown; });
    EXPECT_EQ(mode(folder), 0700u);
    EXPECT_EQ(mode(first.socketPath()), 0600u);
    ASSERT_GE(first.listenFd(), 0);

    SingleInstance second(folder, ":3.0");
    EXPECT_EQ(second.state(), State::alreadyRunning);
    EXPECT_EQ(second.listenFd(), -1);
    ASSERT_TRUE(second.requestShowGrid());
    first.serviceRequests();
    EXPECT_EQ(shown, 1);
    // A program that never tries the lock (the command-line one) asks the same way.
    ASSERT_TRUE(requestShowGrid(folder, ":3.0"));
    first.serviceRequests();
    EXPECT_EQ(shown, 2);
    EXPECT_FALSE(requestShowGrid(folder, ":5.0"));

    // Another screen is another application.
    SingleInstance otherScreen(folder, ":4.0");
    EXPECT_EQ(otherScreen.state(), State::primary);
    EXPECT_FALSE(otherScreen.requestShowGrid());
}

TEST_F(SingleInstanceTest, OnlyTheExactRequestLineCounts) {
    SingleInstance first(folder, ":1.0");
    ASSERT_EQ(first.state(), State::primary);
    int shown = 0;
    first.setShowGridHandler([&] { ++shown; });
    for (const std::string& bad : {std::string("show-grid"), std::string("show-grid\nmore"),
                                   std::string("quit\n"), std::string(1000, 'x'), std::string()}) {
        sendRaw(first.socketPath(), bad);
        first.serviceRequests();
        EXPECT_EQ(shown, 0) << bad.size() << " bytes";
    }
    sendRaw(first.socketPath(), "show-grid\n");
    first.serviceRequests();
    EXPECT_EQ(shown, 1);
}

// A second start leaves its connection for its exit to close; the Grid is shown once it has
// gone, so that the drawing does not compete with that exit. A sender that stays is heard later.
TEST_F(SingleInstanceTest, TheRequestIsActedOnWhenTheSenderHasGone) {
    SingleInstance first(folder, ":7.0");
    ASSERT_EQ(first.state(), State::primary) << first.error();
    for (const bool senderStays : {false, true}) {
        int release[2];
        ASSERT_EQ(::pipe2(release, O_CLOEXEC), 0);
        const pid_t sender = ::fork();
        if (sender == 0) {
            ::close(release[1]);
            if (!requestShowGrid(folder, ":7.0", Hangup::atExit))
                ::_exit(1);
            char byte;
            if (!senderStays)
                ::usleep(50'000);
            else
                (void)::read(release[0], &byte, 1); // until the test has looked
            ::_exit(0);
        }
        ASSERT_GT(sender, 0);
        ::close(release[0]);
        // Its end closes a moment before it is reaped; shown too early, it would
        // still be asleep for most of its 50 ms.
        std::optional<bool> senderGoneAtShow;
        first.setShowGridHandler([&] {
            for (int tries = 0; tries < 20 && !senderGoneAtShow.value_or(false); ++tries) {
                siginfo_t info{};
                senderGoneAtShow = ::waitid(P_PID, static_cast<id_t>(sender), &info,
                                            WEXITED | WNOHANG | WNOWAIT) == 0 &&
                                   info.si_pid == sender;
                if (!*senderGoneAtShow)
                    ::usleep(1000);
            }
        });
        pollfd p{first.listenFd(), POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 5000), 1);
        first.serviceRequests();
        ::close(release[1]);
        int status = -1;
        ASSERT_EQ(::waitpid(sender, &status, 0), sender);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        ASSERT_TRUE(senderGoneAtShow.has_value()) << "not heard; sender stays: " << senderStays;
        EXPECT_EQ(*senderGoneAtShow, !senderStays);
    }
}

TEST_F(SingleInstanceTest, TheLockEndsWithItsHolderNotWithItsChildren) {
    {
        // A loose folder is made private.
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        std::optional<SingleInstance> first(std::in_place, folder, ":2.0");
        ASSERT_EQ(first->state(), State::primary);
        EXPECT_EQ(mode(folder), 0700u);
        // A child (yabai, say) started while the lock is held must not keep it.
        int execed[2];
        ASSERT_EQ(::pipe2(execed, O_CLOEXEC), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ASSERT_GT(child, 0);
        struct Reap {
            pid_t pid;
            ~Reap() {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        } reap{child};
        ::close(execed[1]);
        char byte;
        ASSERT_EQ(::read(execed[0], &byte, 1), 0); // end of file: the child has exec'd
        ::close(execed[0]);

        first.reset();
        first.emplace(folder, ":2.0");
        EXPECT_EQ(first->state(), State::primary) << first->error();
        SingleInstance second(folder, ":2.0");
        EXPECT_TRUE(second.requestShowGrid());
    }
    // A holder that ended without cleaning up (the application ends with _Exit) leaves its
    // socket file behind: the next start replaces it, so a later start still reaches it.
    const pid_t dead = ::fork();
    if (dead == 0) {
        SingleInstance held(folder, ":2.0");
        ::_exit(held.state() == State::primary && held.listenFd() >= 0 ? 0 : 1);
    }
    ASSERT_GT(dead, 0);
    int status = -1;
    ASSERT_EQ(::waitpid(dead, &status, 0), dead);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    {
        SingleInstance next(folder, ":2.0");
        ASSERT_EQ(next.state(), State::primary) << next.error();
        ASSERT_GE(next.listenFd(), 0) << "the leftover socket was not replaced";
        int shown = 0;
        next.setShowGridHandler([&] { ++shown; });
        SingleInstance later(folder, ":2.0");
        ASSERT_TRUE(later.requestShowGrid());
        next.serviceRequests();
        EXPECT_EQ(shown, 1);
    }
    // A symlink in place of the folder is refused.
    fs::remove_all(folder);
    fs::create_symlink(base, folder);
    SingleInstance linked(folder, ":2.0");
    EXPECT_EQ(linked.state(), State::unavailable);
    EXPECT_FALSE(linked.error().empty());
}

// The folder's and the socket's modes keep other users out only while nobody loosens them; the
// peer check holds either way. A child connects as another user while file access stays with
// root (fsuid 0), so only that check can refuse it.
TEST_F(SingleInstanceTest, RequestsFromAnotherUserAreRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to connect as another user";
    SingleInstance first(folder, ":6.0");
    ASSERT_EQ(first.state(), State::primary) << first.error();
    int shown = 0;
    first.setShowGridHandler([&] { ++shown; });

    constexpr uid_t kNobody = 65534;
    // Our own uid is the control: the same child code is heard.
    for (const uid_t uid : {::geteuid(), kNobody}) {
        const pid_t child = ::fork();
        if (child == 0) {
            if (::seteuid(uid) != 0)
                ::_exit(3);
            ::setfsuid(0);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            const sockaddr_un address = addressOf(first.socketPath());
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
                ::_exit(2);
            const std::string request = SingleInstance::kShowGridRequest;
            ::_exit(::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
                            static_cast<ssize_t>(request.size())
                        ? 0
                        : 1);
        }
        ASSERT_GT(child, 0);
        int status = -1;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "uid " << uid;
        first.serviceRequests();
        // Heard from our own uid, not from the other.
        EXPECT_EQ(shown, 1) << "uid " << uid;
    }
}

// The sender's side of the same check: a socket another user listens on, where
// the application's would be, is not spoken to.
TEST_F(SingleInstanceTest, RequestsGoOnlyToAnApplicationOfTheSameUser) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to listen as another user";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const fs::path path = folder / "display-:8.0.sock";
    constexpr uid_t kNobody = 65534;
    // Our own uid is the control: the same listener is spoken to.
    for (const uid_t uid : {::geteuid(), kNobody}) {
        fs::remove(path);
        int ready[2];
        ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
        const pid_t listener = ::fork();
        if (listener == 0) {
            ::close(ready[0]);
            if (::seteuid(uid) != 0)
                ::_exit(3);
            ::setfsuid(0);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            const sockaddr_un address = addressOf(path);
            if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
                ::listen(fd, 1) != 0)
                ::_exit(2);
            (void)::write(ready[1], "x", 1);
            // Exits 0 when a request arrived, 1 when the sender hung up without one.
            const int peer = ::accept(fd, nullptr, nullptr);
            char byte;
            ::_exit(peer >= 0 && ::read(peer, &byte, 1) == 1 ? 0 : 1);
        }
        ASSERT_GT(listener, 0);
        ::close(ready[1]);
        char byte;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "uid " << uid;
        ::close(ready[0]);
        const bool delivered = requestShowGrid(folder, ":8.0");
        int status = -1;
        ASSERT_EQ(::waitpid(listener, &status, 0), listener);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(delivered, uid != kNobody) << "uid " << uid;
        EXPECT_EQ(WEXITSTATUS(status), uid != kNobody ? 0 : 1) << "uid " << uid;
    }
}

} // namespace
} // namespace vantorel::sys
