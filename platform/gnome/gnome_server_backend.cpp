#include "platform/gnome/gnome_server_backend.h"

#include <chrono>
#include <thread>

namespace vantorel::gnome {

std::vector<ServerSpace> serverSpaces(const ShellDesktop& desktop) {
    std::vector<ServerSpace> spaces;
    for (size_t i = 0; i < desktop.workspaceIds.size(); ++i)
        spaces.push_back(ServerSpace{
            .id = desktop.workspaceIds[i],
            .index = static_cast<uint32_t>(i + 1),
            .label = "",
            .display = 1,
            .focused = i == desktop.activeWorkspace,
        });
    return spaces;
}

Result<std::unique_ptr<ServerBackend>, std::string> GnomeServerBackend::open() {
    auto bus = ShellBus::open();
    if (!bus)
        return Failed{printed(bus.error())};
    return std::unique_ptr<ServerBackend>(
        std::make_unique<GnomeServerBackend>(std::move(bus).value()));
}

std::optional<std::string> GnomeServerBackend::notReady() {
    const Status<ShellError> answers = bus_->check();
    // Without the extension yet the server runs all the same: each command says why it cannot
    // be done, and they work once the extension comes (no restart of ours in a loop meanwhile).
    if (!answers && answers.error().kind != ShellError::Kind::noExtension)
        return printed(answers.error());
    return std::nullopt;
}

std::optional<std::string> GnomeServerBackend::drain() {
    if (!bus_->dispatch())
        return std::string("lost the session bus connection to GNOME Shell");
    return std::nullopt;
}

Result<std::vector<ServerSpace>, std::string> GnomeServerBackend::spaces() {
    auto desktop = bus_->desktopFor(0);
    if (!desktop)
        return Failed{printed(desktop.error())};
    return serverSpaces(desktop.value());
}

Status<std::string> GnomeServerBackend::moveWindow(uint32_t window, uint32_t spaceIndex) {
    if (spaceIndex == 0)
        return Failed{std::string("Space 0 does not exist")};
    // The extension refuses a workspace or a window that does not exist, and answers only once
    // the shell's own view shows the window there.
    if (const Status<ShellError> moved = bus_->moveWindow(window, spaceIndex - 1); !moved)
        return Failed{printed(moved.error())};
    return Unit{};
}

Status<std::string> GnomeServerBackend::focusSpace(uint32_t spaceIndex) {
    if (spaceIndex == 0)
        return Failed{std::string("Space 0 does not exist")};
    // Answered once the shell shows it, as with a move.
    if (const Status<ShellError> shown = bus_->focusWorkspace(spaceIndex - 1); !shown)
        return Failed{printed(shown.error())};
    return Unit{};
}

Status<std::string> GnomeServerBackend::focusWindow(uint32_t window) {
    if (const Status<ShellError> focused = bus_->focusWindow(window); !focused)
        return Failed{printed(focused.error())};
    // The shell hands the focus over once the window's workspace shows: look for a while.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (;;) {
        auto after = bus_->desktopFor(0);
        if (after && after->focus == window)
            return Unit{};
        if (std::chrono::steady_clock::now() >= until)
            return Failed{"GNOME Shell did not focus window " + std::to_string(window)};
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace vantorel::gnome
