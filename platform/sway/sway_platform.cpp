#include "platform/sway/sway_platform.h"

#include "platform/sway/sway_server_backend.h"

#include <cstdlib>
#include <sys/stat.h>

namespace vantorel::sway {

namespace {

using namespace std::chrono_literals;

// Far longer than sway takes; the client checks the outcome itself.
constexpr auto kMoveSettle = 1000ms;
// libwayland's own default when WAYLAND_DISPLAY is not set.
constexpr const char* kDefaultDisplay = "wayland-0";

std::string waylandDisplay() {
    const char* display = std::getenv("WAYLAND_DISPLAY");
    return display && *display ? display : kDefaultDisplay;
}

} // namespace

std::string sessionKeyFor(const char* waylandDisplay) {
    std::string name = waylandDisplay && *waylandDisplay ? waylandDisplay : kDefaultDisplay;
    // WAYLAND_DISPLAY may be an absolute path; the key becomes part of file names.
    for (char& c : name) {
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        if (!safe)
            c = '_';
    }
    return "sway-" + name;
}

SwayPlatform::SwayPlatform(std::string socketPath, SwayConnection& conn)
    : socketPath_(std::move(socketPath)), display_(waylandDisplay()),
      key_(sessionKeyFor(std::getenv("WAYLAND_DISPLAY"))), windowServer_(&conn),
      accessibility_(&conn) {}

Seams SwayPlatform::commandLineSeams() {
    Seams s;
    s.windowServer = &windowServer_;
    s.accessibility = &accessibility_;
    return s;
}

Result<std::unique_ptr<DesktopSession>, std::string>
SwayPlatform::openDesktop(EventLoop&, std::function<void()>) {
    return Failed{std::string("the application on sway is not built yet")};
}

Result<std::unique_ptr<ServerBackend>, std::string> SwayPlatform::openServerBackend() {
    return SwayServerBackend::open(socketPath_, kMoveSettle);
}

} // namespace vantorel::sway

namespace vantorel {

// The entry points platform_factory.cpp lists.

Result<std::unique_ptr<Platform>, std::string> open_sway_platform() {
    const char* path = std::getenv("SWAYSOCK");
    if (!path || !*path)
        return Failed{std::string("$SWAYSOCK is not set")};
    sway::SwayConnection& conn = sway::SwayConnection::shared();
    // A socket left behind by a sway that ended must not win over a live X display.
    auto version = conn.request(sway::MessageType::getVersion);
    if (!version)
        return Failed{"sway does not answer on $SWAYSOCK: " + version.error().detail};
    return std::unique_ptr<Platform>(std::make_unique<sway::SwayPlatform>(path, conn));
}

Result<std::string, std::string> sway_session_key() {
    const char* path = std::getenv("SWAYSOCK");
    if (!path || !*path)
        return Failed{std::string("$SWAYSOCK is not set")};
    // Named without connecting; a path that is no socket cannot be a running sway.
    struct stat st {};
    if (stat(path, &st) != 0 || !S_ISSOCK(st.st_mode))
        return Failed{"$SWAYSOCK " + std::string(path) + " is no socket"};
    return sway::sessionKeyFor(std::getenv("WAYLAND_DISPLAY"));
}

std::string sway_session_name() {
    return "sway session " + sway::waylandDisplay();
}

} // namespace vantorel
