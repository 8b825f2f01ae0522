#pragma once
// sway as the platform: its workspaces are the Spaces, everything speaks its IPC
// socket ($SWAYSOCK). One application runs per user and Wayland display.

#include "platform/platform.h"
#include "platform/sway/sway_connection.h"
#include "platform/sway/sway_window_system.h"

#include <string>

namespace vantorel::sway {

// The session's key from $WAYLAND_DISPLAY, made safe for a file name:
// "sway-wayland-1". Distinct from any X screen's key ("3.0").
std::string sessionKeyFor(const char* waylandDisplay);

class SwayPlatform final : public Platform {
  public:
    // `socketPath`: the IPC socket that answered; `conn` the process's shared connection to it.
    SwayPlatform(std::string socketPath, SwayConnection& conn);

    std::string sessionName() const override { return "sway session " + display_; }
    std::string displayKind() const override { return "sway session"; }
    std::string noSpacesReason() const override {
        return "sway on " + socketPath_ + " reports no workspaces";
    }
    // Wayland itself, never Xwayland: X clients cannot see or bind anything on sway.
    std::string qtPlatformName() const override { return "wayland"; }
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
