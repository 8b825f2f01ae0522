#pragma once
// Global keys on GNOME: the extension grabs an accelerator for us and its
// presses arrive as signals with the grab's action, reported here with the
// binding's id. A combination GNOME or another client already has is taken.
// While the extension is away (not yet enabled, or the shell restarting) a
// binding waits and is grabbed when it comes back; the extension drops our
// grabs itself when our connection ends.

#include "platform/gnome/shell_bus.h"
#include "spaces/window_system.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vantorel::gnome {

// "<Control><Alt><Super>3", "<Control><Alt><Super>space".
std::string acceleratorFor(const KeyCombination& keys);

class GnomeKeyGrabs final : public KeyGrabs {
  public:
    explicit GnomeKeyGrabs(ShellBus& bus) : bus_(bus) {}
    ~GnomeKeyGrabs() override { unbindAll(); }
    GnomeKeyGrabs(const GnomeKeyGrabs&) = delete;
    GnomeKeyGrabs& operator=(const GnomeKeyGrabs&) = delete;

    void onPress(std::function<void(uint32_t id)> press) override { press_ = std::move(press); }
    Status<BindFailure> bind(uint32_t id, const KeyCombination& keys) override;
    void unbind(uint32_t id) override;

    // The extension's AcceleratorActivated.
    void activated(uint32_t action);
    // The extension left (its grabs went with it) or came: every waiting binding is grabbed.
    void extensionPresent(bool present);
    void unbindAll();

  private:
    struct Binding {
        uint32_t id = 0;
        std::string accelerator;
        uint32_t action = 0; // 0 while waiting for the extension
    };
    Status<BindFailure> grab(Binding& binding);

    ShellBus& bus_;
    std::function<void(uint32_t)> press_;
    std::vector<Binding> bindings_;
};

} // namespace vantorel::gnome
