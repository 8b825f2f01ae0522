#pragma once
// sway as the platform: its workspaces are the Spaces, everything speaks its IPC
// socket ($SWAYSOCK). One application runs per user and sway session.

#include "platform/platform.h"
#include "platform/sway/sway_connection.h"
#include "platform/sway/sway_window_system.h"

#include <optional>
#include <string>
#include <sys/types.h>

namespace vantorel::sway {

// The session's key: the process id of the sway that answers on the IPC
// socket ("sway-4242"), the same whatever WAYLAND_DISPLAY or SWAYSOCK spell;
// where sway's process cannot be seen (another pid namespace), the socket
// file's identity. Distinct from any X screen's key ("3.0").
std::string sessionKeyFor(pid_t swayPid, dev_t socketDevice, ino_t socketInode);

// Why the application's windows cannot reach the Wayland display `display`
// ($WAYLAND_DISPLAY: a name in `runtimeDir`, or a path) in one line: it is
// not set, or nothing listens there. Nothing when it answers.
std::optional<std::string> waylandDisplayUnusable(const char* display, const char* runtimeDir);

class SwayPlatform final : public Platform {
  public:
    // `socketPath`: the IPC socket that answered; `key` the session's (sessionKeyFor); `conn`
    // the process's shared connection to it.
    SwayPlatform(std::string socketPath, std::string key, SwayConnection& conn);

    // By its Wayland display; by the IPC socket where the environment names none.
    std::string sessionName() const override;
    std::string displayKind() const override { return "sway session"; }
    std::string noSpacesReason() const override {
        return "sway on " + socketPath_ + " reports no workspaces";
    }
    // Wayland itself, never Xwayland: X clients cannot see or bind anything on sway.
    std::string qtPlatformName() const override { return "wayland"; }
    std::optional<std::string> windowsUnavailable() const override;
    // The same key as the session's `yabai` socket, so either side can tell whether the other runs.
    std::string instanceKey() const override { return key_; }
    // Wayland has no selection to arbitrate with; the lock file on the instance key decides.
    Result<bool, std::string> claimSession() override { return true; }
    WindowSystem& windowSystem() override { return windowSystem_; }
    Result<std::unique_ptr<DesktopSession>, std::string>
    openDesktop(EventLoop& loop, std::function<void()> lost) override;
    Result<std::unique_ptr<ServerBackend>, std::string> openServerBackend() override;

  private:
    std::string socketPath_;
    std::string display_;
    std::string key_;
    SwayWindowSystem windowSystem_;
};

} // namespace vantorel::sway
