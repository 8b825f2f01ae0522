/*
 * Runs the yabai server of a test desktop and finds it again through its Unix socket. Starting
 * spawns the process, then queries it as a client until one query succeeds, and each pause between
 * queries also notices a server that has exited. Stopping an application looks the server up by
 * its socket, since the application may have started it and the caller then has no pid for it.
 */
#include "yabai_server.h"

#include "common/fd.h"
#include "process.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace vantorel::test {

pid_t startYabaiServer(TestDesktop& desktop) {
    const std::string yabai = (desktop.binDir() / "yabai").string();
    const pid_t pid = desktop.spawn({yabai});
    const bool answers = static_cast<bool>(waitUntil(
        [&] {
            // Only exit status 0 counts as an answer; a failed query just leads to another round.
            return desktop.runCapture({yabai, "-m", "query", "--spaces"}, 5s).status == 0;
        },
        10s,
        [&](std::chrono::milliseconds left) {
            // Waiting on the server's exit is the pause between two queries.
            if (auto status = desktop.wait(pid, std::min(left, 20ms)))
                throw std::runtime_error("yabai server exited with " +
                                         std::to_string(exitCode(*status)));
        }));
    if (answers)
        return pid;
    desktop.stop(pid);
    throw std::runtime_error("yabai server did not answer within 10 s");
}

std::optional<pid_t> yabaiServerPid(TestDesktop& desktop) {
    const std::string number = desktop.display().substr(1); // ":5" -> "5"
    const std::string path =
        (desktop.home() / "runtime" / "vantorel" / ("yabai-" + number + ".0.socket")).string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Equal length is refused too, because sun_path must also hold the terminating null that the
    // copy below includes.
    if (path.size() >= sizeof address.sun_path)
        return std::nullopt;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd || ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return std::nullopt;
    // The kernel fills this in for the connected peer, so the server need not reply.
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return std::nullopt;
    return peer.pid;
}

void stopApplication(TestDesktop& desktop, pid_t app) {
    std::vector<pid_t> left;
    if (app > 0) {
        // Listed before the stop: once the parent is gone, its children are reparented and can't
        // be found through it.
        left = childrenOf(app);
        desktop.stop(app);
    }
    if (const auto server = yabaiServerPid(desktop))
        left.push_back(*server);
    for (pid_t pid : left)
        stopForeignProcess(pid);
}

} // namespace vantorel::test
