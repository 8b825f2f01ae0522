#pragma once
// Our `yabai` server on GNOME: the Spaces are the shell's workspaces, a move
// is made by the extension, which reads it back, and is read back once more
// here from the shell's own desktop before it counts.

#include "platform/gnome/shell_bus.h"
#include "platform/platform.h"

#include <memory>

namespace vantorel::gnome {

std::vector<ServerSpace> serverSpaces(const ShellDesktop& desktop);

class GnomeServerBackend final : public ServerBackend {
  public:
    static Result<std::unique_ptr<ServerBackend>, std::string> open();
    explicit GnomeServerBackend(std::unique_ptr<ShellBus> bus) : bus_(std::move(bus)) {}

    std::optional<std::string> notReady() override;
    int fd() const override { return bus_->fd(); }
    std::optional<std::string> drain() override;
    Result<std::vector<ServerSpace>, std::string> spaces() override;
    Status<std::string> moveWindow(uint32_t window, uint32_t spaceIndex) override;
    Status<std::string> focusSpace(uint32_t spaceIndex) override;
    Status<std::string> focusWindow(uint32_t window) override;

  private:
    std::unique_ptr<ShellBus> bus_;
};

} // namespace vantorel::gnome
