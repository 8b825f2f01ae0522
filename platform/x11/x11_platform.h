#pragma once
// X11 as the platform: an EWMH window manager's desktops are the Spaces, the
// seams speak xcb. One application runs per user and X screen.

#include "platform/platform.h"
#include "platform/x11/connection.h"
#include "platform/x11/x11_window_system.h"

namespace vantorel::x11 {

// Why there is no X display to run on, in one line: "cannot open the X display :9".
std::string cannotOpenDisplay();

class X11Platform final : public Platform {
  public:
    // `conn` is the process's shared connection.
    explicit X11Platform(Connection& conn) : conn_(conn) {}

    std::string sessionName() const override { return "display " + conn_.screenIdentifier(); }
    std::string displayKind() const override { return "X display"; }
    // The window manager keeps the desktops: without one that keeps EWMH
    // desktops there are none.
    std::string noSpacesReason() const override;
    std::string qtPlatformName() const override { return "xcb"; }
    // The display is open already: the toolkit opens the same.
    std::optional<std::string> windowsUnavailable() const override { return std::nullopt; }
    // The screen without its colon ("3.0"): the same key as the session's
    // `yabai` socket, so either side can tell whether the other runs.
    std::string instanceKey() const override { return conn_.screenIdentifier().substr(1); }
    // The ICCCM manager-selection way: owning _VANTOREL_S<screen>.
    Result<bool, std::string> claimSession() override;
    WindowSystem& windowSystem() override { return windowSystem_; }
    Result<std::unique_ptr<DesktopSession>, std::string>
    openDesktop(EventLoop& loop, std::function<void()> lost) override;
    Result<std::unique_ptr<ServerBackend>, std::string> openServerBackend() override;

  private:
    Connection& conn_;
    X11WindowSystem windowSystem_;
};

} // namespace vantorel::x11
