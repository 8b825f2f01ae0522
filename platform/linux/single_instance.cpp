#include "platform/linux/single_instance.h"

#include "common/log.h"
#include "common/runtime_folder.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace vantorel::sys {

namespace {

namespace fs = std::filesystem;

std::string errnoText(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Our own folder, 0700; refuses one that another user owns or a symlink.
bool ensurePrivateFolder(const fs::path& folder, std::string& error) {
    if (folder.empty()) {
        error = "no folder for it: neither XDG_RUNTIME_DIR nor HOME is set";
        return false;
    }
    makeParents(folder.string());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = errnoText("cannot create " + folder.string());
        return false;
    }
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) {
        error = errnoText("cannot read " + folder.string());
        return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        error = folder.string() + " is not a folder of this user";
        return false;
    }
    if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) {
        error = errnoText("cannot make " + folder.string() + " private");
        return false;
    }
    return true;
}

// A file-name-safe form of the screen name.
std::string fileKey(const std::string& screen) {
    std::string key = screen.empty() ? "default" : screen;
    std::replace(key.begin(), key.end(), '/', '_');
    return key;
}

fs::path lockFile(const fs::path& folder, const std::string& screen) {
    return folder / ("display-" + fileKey(screen) + ".lock");
}

fs::path socketFile(const fs::path& folder, const std::string& screen) {
    return folder / ("display-" + fileKey(screen) + ".sock");
}

bool socketAddress(const fs::path& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

// One show-Grid request to the socket at `path`; whether all of it was sent.
// With `keepOpen`, the connection is left open for the process's exit to close.
bool sendShowGrid(const fs::path& path, bool keepOpen) {
    sockaddr_un address;
    if (!socketAddress(path, address))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const timeval bound{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
    const std::size_t size = std::strlen(SingleInstance::kShowGridRequest);
    // Only to an application of the same user: the listener's credentials are
    // those it had when it began to listen.
    ucred peer{};
    socklen_t length = sizeof peer;
    const bool sent = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                      ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 &&
                      peer.uid == ::getuid() &&
                      ::send(fd, SingleInstance::kShowGridRequest, size, MSG_NOSIGNAL) ==
                          static_cast<ssize_t>(size);
    if (!sent || !keepOpen)
        ::close(fd);
    return sent;
}

} // namespace

fs::path instanceFolder() {
    return runtimeFolder();
}

bool instanceRunning(const fs::path& folder, const std::string& screen) {
    struct stat lock {};
    if (::lstat(lockFile(folder, screen).c_str(), &lock) != 0 || !S_ISREG(lock.st_mode) ||
        lock.st_uid != ::getuid())
        return false;
    // Lines such as "1: FLOCK  ADVISORY  WRITE 2719 fe:00:10953 0 EOF":
    // the device in hexadecimal, the inode in decimal.
    FILE* table = std::fopen("/proc/locks", "re");
    if (!table)
        return false;
    bool held = false;
    char line[256];
    while (!held && std::fgets(line, sizeof line, table)) {
        char kind[16] = {};
        unsigned devMajor = 0, devMinor = 0;
        unsigned long long inode = 0;
        if (std::sscanf(line, "%*[^:]: %15s %*s %*s %*s %x:%x:%llu", kind, &devMajor, &devMinor,
                        &inode) == 4)
            held = std::strcmp(kind, "FLOCK") == 0 && devMajor == major(lock.st_dev) &&
                   devMinor == minor(lock.st_dev) && inode == lock.st_ino;
    }
    std::fclose(table);
    return held;
}

bool requestShowGrid(const fs::path& folder, const std::string& screen, Hangup hangup) {
    return sendShowGrid(socketFile(folder, screen), hangup == Hangup::atExit);
}

SingleInstance::SingleInstance(const fs::path& folder, const std::string& screen)
    : handler_([] { Log::general.info("asked to show the Grid window"); }) {
    if (!ensurePrivateFolder(folder, error_))
        return;
    const fs::path lockPath = lockFile(folder, screen);
    socketPath_ = socketFile(folder, screen);

    lock_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock_ < 0) {
        error_ = errnoText("cannot open " + lockPath.string());
        return;
    }
    if (::flock(lock_, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        error_ = errnoText("cannot lock " + lockPath.string());
        ::close(lock_);
        lock_ = -1;
        if (held)
            state_ = State::alreadyRunning;
        return;
    }
    state_ = State::primary;

    // The lock is ours, so a socket left here is a dead process's.
    sockaddr_un address;
    if (!socketAddress(socketPath_, address)) {
        Log::general.error("no activation socket: path too long: " + socketPath_.string());
        return;
    }
    ::unlink(socketPath_.c_str());
    listen_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listen_ < 0 ||
        ::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(socketPath_.c_str(), 0600) != 0 || ::listen(listen_, 4) != 0) {
        Log::general.error(errnoText("no activation socket at " + socketPath_.string()));
        if (listen_ >= 0)
            ::close(listen_);
        listen_ = -1;
    }
}

SingleInstance::~SingleInstance() {
    if (listen_ >= 0) {
        ::close(listen_);
        ::unlink(socketPath_.c_str());
    }
    if (lock_ >= 0)
        ::close(lock_);
}

bool SingleInstance::requestShowGrid() const {
    return state_ == State::alreadyRunning && sendShowGrid(socketPath_, false);
}

void SingleInstance::serviceRequests() {
    using Clock = std::chrono::steady_clock;
    // A slow or silent peer cannot hold the main thread for longer than this.
    const auto deadline = Clock::now() + std::chrono::milliseconds(200);
    constexpr std::size_t kMaxRequest = 64;
    for (int served = 0; served < 8 && listen_ >= 0; ++served) {
        const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return;
        ucred peer{};
        socklen_t length = sizeof peer;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
            peer.uid != ::getuid()) {
            Log::general.error("activation request from another user refused");
            ::close(fd);
            continue;
        }
        // The request is read to the sender's hang-up: a second start hangs up as
        // its process ends, and showing the Grid only then keeps the drawing from
        // competing with that exit for the processors. A sender that stays is
        // heard at the deadline.
        std::string request;
        while (request.size() < kMaxRequest) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd p{fd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                break;
            char buffer[kMaxRequest];
            const ssize_t n = ::read(fd, buffer, kMaxRequest - request.size());
            if (n <= 0)
                break;
            request.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fd);
        if (request == kShowGridRequest) {
            if (handler_)
                handler_();
        } else {
            Log::general.error("unknown activation request ignored");
        }
    }
}

} // namespace vantorel::sys
