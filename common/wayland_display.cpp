/*
 * Tests a display by connecting to its socket, and returns the failure as text. A relative name is
 * joined to the runtime folder first: wayland-0 in /run/user/1000 becomes
 * /run/user/1000/wayland-0.
 */
#include "common/wayland_display.h"

#include "common/fd.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>

namespace vantorel {

std::optional<std::string> waylandDisplayUnreachable(const std::string& display,
                                                     const char* runtimeDir) {
    std::string path = display;
    if (path.empty() || path.front() != '/') {
        if (!runtimeDir || !*runtimeDir)
            return "cannot reach the Wayland display " + path + ": XDG_RUNTIME_DIR is not set";
        path = std::string(runtimeDir) + "/" + path;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Equal length is refused too, since the copy below includes the terminating NUL.
    if (path.size() >= sizeof(addr.sun_path))
        return "cannot reach the Wayland display " + path + ": the path is too long";
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // If socket() failed, connect() is skipped and errno still tells why.
    if (!fd || ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0)
        return "cannot reach the Wayland display " + path +
               " ($WAYLAND_DISPLAY): " + std::strerror(errno);
    return std::nullopt;
}

} // namespace vantorel
