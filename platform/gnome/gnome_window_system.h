#pragma once
// GNOME Shell as the window system, read through Vantorel's extension.
// GNOME's workspaces belong to no one monitor: they are one display's
// Spaces, with the extension's workspace ids as Space ids (stable while the
// workspace exists, never its position). The window list is every window the
// shell manages but override-redirect ones, front-most first; a window on all
// workspaces lies on every Space. Each call asks the shell afresh.

#include "platform/gnome/shell_bus.h"
#include "spaces/window_system.h"

#include <memory>
#include <mutex>

namespace vantorel::gnome {

// The display that holds GNOME's workspaces, as dumps name it.
inline constexpr const char* kDisplayIdentifier = "GNOME Shell";

// Layers of the window types other than normal windows and dialogs.
int64_t layerForWindowType(int type);
// The window list as the core reads it.
std::vector<WindowListing> listingsOf(const ShellDesktop& desktop, bool withNames);
std::vector<DisplayEntry> displaysOf(const ShellDesktop& desktop);

class GnomeWindowSystem final : public WindowSystem {
  public:
    std::optional<std::vector<DisplayEntry>> displays() override;
    CGSSpaceID activeSpace() override;
    std::optional<std::vector<CGSSpaceID>> spacesOf(CGWindowID window) override;
    std::optional<std::vector<WindowListing>> windows(bool withNames) override;

    Result<std::optional<WindowFacts>, Unreachable> focusedWindow() override;
    Result<std::optional<WindowFacts>, Unreachable>
    windowAt(double x, double y, std::chrono::milliseconds timeout) override;
    Result<std::optional<WindowFacts>, Unreachable> window(CGWindowID window) override;

    // The desktop now, or why it cannot be read: every window, or (`about` given) only the
    // focused window and window `*about` (0: the focus alone), which costs the same at any
    // number of windows.
    Result<ShellDesktop, ShellError>
    read(std::optional<uint32_t> about = std::nullopt,
         std::chrono::milliseconds timeout = std::chrono::seconds(2));
    // The extension answers, in our version: cheaper than any read.
    Status<ShellError> check();

  private:
    // Runs `call` on the connection, opened on first use and again after it broke.
    template <typename Call>
    auto withBus(std::chrono::milliseconds timeout, Call call)
        -> decltype(call(std::declval<ShellBus&>()));

    std::mutex lock_; // callers come from any thread; the bus connection is one
    std::unique_ptr<ShellBus> bus_;
};

} // namespace vantorel::gnome
