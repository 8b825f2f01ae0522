/*
 * Socket helpers: sending a whole buffer by a deadline, building a Unix socket address and asking
 * the kernel who is at the other end.
 */
#include "yabai/io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vantorel::yabai_server {

bool sendAll(int fd, std::string_view data, std::chrono::steady_clock::time_point deadline) {
    while (!data.empty()) {
        const ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n > 0) {
            data.remove_prefix(static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // The socket has no room. After the poll, send is simply tried again, whatever poll
        // returned.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const int timeout = pollTimeout(deadline);
            if (timeout == 0)
                return false;
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, timeout);
            continue;
        }
        return false;
    }
    return true;
}

sockaddr_un unixAddress(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The copy takes in the NUL but stops at the array's size.
    std::memcpy(addr.sun_path, path.c_str(), std::min(path.size() + 1, sizeof(addr.sun_path)));
    addr.sun_path[sizeof(addr.sun_path) - 1] = '\0';
    return addr;
}

long long peerUid(int fd) {
    ucred cred{};
    socklen_t len = sizeof(cred);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof(cred))
        return -1;
    // A uid is unsigned, so in a long long it can't be mistaken for the -1 above.
    return cred.uid;
}

} // namespace vantorel::yabai_server
