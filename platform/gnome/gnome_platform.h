#pragma once
// GNOME Shell on Wayland as the platform. No outside program may read or move
// windows there: Vantorel's extension (extension/) does it from inside the
// shell, over the session bus. The platform is chosen in a GNOME Wayland
// session whether the extension answers or not, so that the user is told how
// to enable it, and the application starts working once it appears. One
// application runs per user and Wayland display.

#include "platform/gnome/gnome_window_system.h"
#include "platform/platform.h"

#include <string>

namespace vantorel::gnome {

// Whether $WAYLAND_DISPLAY and $XDG_CURRENT_DESKTOP name a GNOME Wayland session.
bool isGnomeWayland(const char* waylandDisplay, const char* currentDesktop);
// The session's key, made safe for a file name: "gnome-wayland-0", however
// $WAYLAND_DISPLAY spells that display (a name in the runtime folder, or its path).
std::string sessionKeyFor(const char* waylandDisplay, const char* runtimeDir);

class GnomePlatform final : public Platform {
  public:
    GnomePlatform();

    std::string sessionName() const override { return "GNOME session " + display_; }
    std::string displayKind() const override { return "GNOME session"; }
    std::string noSpacesReason() const override;
    std::optional<std::string> notReadable() override;
    std::string qtPlatformName() const override { return "wayland"; }
    std::optional<std::string> windowsUnavailable() const override;
    std::string instanceKey() const override { return key_; }
    // The lock file on the instance key decides.
    Result<bool, std::string> claimSession() override { return true; }
    WindowSystem& windowSystem() override { return windowSystem_; }
    Result<std::unique_ptr<DesktopSession>, std::string>
    openDesktop(EventLoop& loop, std::function<void()> lost) override;
    Result<std::unique_ptr<ServerBackend>, std::string> openServerBackend() override;

  private:
    std::string display_;
    std::string key_;
    // noSpacesReason() asks again, so it may not be const.
    mutable GnomeWindowSystem windowSystem_;
};

} // namespace vantorel::gnome
