#include "platform/sway/sway_platform.h"

#include "common/log.h"
#include "common/wayland_display.h"
#include "platform/sway/sway_click_trigger.h"
#include "platform/sway/sway_desktop_changes.h"
#include "platform/sway/sway_key_grabs.h"
#include "platform/sway/sway_server_backend.h"
#include "platform/sway/sway_window_placement.h"
#include "services/permission_prompts.h"

#include <cstdlib>
#include <sys/socket.h>
#include <sys/stat.h>

namespace vantorel::sway {

namespace {

using namespace std::chrono_literals;

// Far longer than sway takes; the client checks the outcome itself.
constexpr auto kMoveSettle = 1000ms;
// The Wayland display as the environment names it; empty when it names none.
std::string waylandDisplay() {
    const char* display = std::getenv("WAYLAND_DISPLAY");
    return display ? display : "";
}

// Any client of sway's socket may read the tree, bind keys and move
// windows: both permissions count as granted while sway answers.
class SwayPermissions final : public Permissions {
  public:
    explicit SwayPermissions(SwayConnection& conn) : conn_(conn) {}
    bool isProcessTrusted(bool) override { return answers(); }
    bool preflightListenEventAccess() override { return answers(); }
    bool requestListenEventAccess() override { return answers(); }

  private:
    bool answers() { return conn_.request(MessageType::getVersion).ok(); }
    SwayConnection& conn_;
};

// The application's side of sway: its own request connection for the
// bindings and the placement, and a connection subscribed to binding events,
// read by the application's event loop, for the hot keys and the title-bar click;
// the Grid's changes on a subscription of their own.
class SwayDesktopSession final : public DesktopSession {
  public:
    SwayDesktopSession(EventLoop& loop, const std::string& socketPath, IpcEventStream events,
                       std::function<void()> lost)
        : conn_(socketPath), events_(std::move(events)), lost_(std::move(lost)), keys_(conn_),
          clicks_(conn_), permissions_(conn_), placement_(conn_), desktopChanges_(socketPath) {
        loop.watch(
            events_.fd(), [this] { return readEvents(); }, [] {});
    }

    ~SwayDesktopSession() override { close(); }

    DesktopParts parts() override {
        DesktopParts p;
        p.keys = &keys_;
        p.titleBarClicks = &clicks_;
        p.permissions = &permissions_;
        p.windowPlacement = &placement_;
        p.desktopChanges = &desktopChanges_;
        return p;
    }

    void close() override {
        // sway keeps run-time bindings after we are gone: they would run nop for nobody.
        keys_.unbindAll();
        clicks_.unbind();
    }

  private:
    bool readEvents() {
        const auto events = events_.readAvailable();
        if (!events) {
            Log::general.error("sway's event connection ended: " + printed(events.error()));
            if (lost_)
                lost_();
            return false;
        }
        for (const IpcEvent& event : events.value()) {
            if (isReload(event)) {
                // A reload drops run-time bindings, silently.
                keys_.bindAgain();
                clicks_.bindAgain();
            } else if (!keys_.handleEvent(event)) {
                clicks_.handleEvent(event);
            }
        }
        return true;
    }

    SwayConnection conn_;
    IpcEventStream events_;
    std::function<void()> lost_;
    SwayKeyGrabs keys_;
    SwayClickTrigger clicks_;
    SwayPermissions permissions_;
    SwayWindowPlacement placement_;
    // Its own subscription, opened only while the Grid is shown.
    SwayDesktopChanges desktopChanges_;
};

} // namespace

std::string sessionKeyFor(pid_t swayPid, dev_t socketDevice, ino_t socketInode) {
    if (swayPid > 0)
        return "sway-" + std::to_string(swayPid);
    return "sway-socket-" + std::to_string(socketDevice) + "-" + std::to_string(socketInode);
}

std::optional<std::string> waylandDisplayUnusable(const char* display, const char* runtimeDir) {
    if (!display || !*display)
        return std::string("sway answers on $SWAYSOCK, but WAYLAND_DISPLAY is not set: the "
                           "application needs the session's Wayland display (start it from "
                           "within the sway session, or set WAYLAND_DISPLAY)");
    return waylandDisplayUnreachable(display, runtimeDir);
}

SwayPlatform::SwayPlatform(std::string socketPath, std::string key, SwayConnection& conn)
    : socketPath_(std::move(socketPath)), display_(waylandDisplay()), key_(std::move(key)),
      windowSystem_(&conn) {}

std::string SwayPlatform::sessionName() const {
    return "sway session " + (display_.empty() ? socketPath_ : display_);
}

std::optional<std::string> SwayPlatform::windowsUnavailable() const {
    return waylandDisplayUnusable(std::getenv("WAYLAND_DISPLAY"), std::getenv("XDG_RUNTIME_DIR"));
}

Result<std::unique_ptr<DesktopSession>, std::string>
SwayPlatform::openDesktop(EventLoop& loop, std::function<void()> lost) {
    // Workspace events tell of a reload, too.
    auto events =
        IpcEventStream::subscribe(socketPath_, {EventType::binding, EventType::workspace});
    if (!events)
        return Failed{"cannot subscribe to sway's binding events: " + printed(events.error())};
    return std::unique_ptr<DesktopSession>(std::make_unique<SwayDesktopSession>(
        loop, socketPath_, std::move(events).value(), std::move(lost)));
}

Result<std::unique_ptr<ServerBackend>, std::string> SwayPlatform::openServerBackend() {
    return SwayServerBackend::open(socketPath_, kMoveSettle);
}

} // namespace vantorel::sway

namespace vantorel {

// The entry point platform_factory.cpp lists.

Result<std::unique_ptr<Platform>, std::string> open_sway_platform() {
    const char* path = std::getenv("SWAYSOCK");
    if (!path || !*path)
        return Failed{std::string("$SWAYSOCK is not set")};
    sway::SwayConnection& conn = sway::SwayConnection::shared();
    // A socket left behind by a sway that ended must not win over a live X display.
    auto version = conn.request(sway::MessageType::getVersion);
    if (!version)
        return Failed{"sway does not answer on $SWAYSOCK: " + version.error().detail};
    // The session is the sway process that answered, however its sockets are
    // spelled; its socket file where that process cannot be seen from here.
    ucred peer{};
    socklen_t length = sizeof(peer);
    if (::getsockopt(conn.descriptor(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
        length != sizeof(peer))
        peer.pid = 0;
    struct stat socketFile {};
    ::stat(path, &socketFile);
    return std::unique_ptr<Platform>(std::make_unique<sway::SwayPlatform>(
        path, sway::sessionKeyFor(peer.pid, socketFile.st_dev, socketFile.st_ino), conn));
}

} // namespace vantorel
