#pragma once
// Global keys on sway. A client cannot grab keys on Wayland; sway binds them
// for us at run time: `bindsym --no-repeat Ctrl+Mod1+Mod4+3 nop <tag>`. A
// press then arrives as a binding event (on the session's event stream, read
// by the event loop) whose command is "nop <tag>", and is reported with the
// binding's id. A combination the configuration sway reports already binds is
// taken, as another client's grab is on X11; the bindings are removed again
// (`unbindsym`) by unbindAll() or the destructor.

#include "platform/sway/ipc.h"
#include "platform/sway/sway_connection.h"
#include "spaces/window_system.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::sway {

// The key name sway binds ("1".."9", "space").
std::string keyName(Key key);
// Modifier keys as sway spells them: "Ctrl+Mod1+Mod4+".
std::string swayModifiers(Modifiers modifiers);

class SwayKeyGrabs final : public KeyGrabs {
  public:
    explicit SwayKeyGrabs(SwayConnection& conn) : conn_(conn) {}
    ~SwayKeyGrabs() override { unbindAll(); }
    SwayKeyGrabs(const SwayKeyGrabs&) = delete;
    SwayKeyGrabs& operator=(const SwayKeyGrabs&) = delete;

    void onPress(std::function<void(std::uint32_t id)> press) override {
        press_ = std::move(press);
    }
    Status<BindFailure> bind(std::uint32_t id, const KeyCombination& keys) override;
    void unbind(std::uint32_t id) override;

    // Feed every event of the binding subscription here. True when it was a
    // press of a bound combination and it was reported.
    bool handleEvent(const IpcEvent& event);
    // Removes every binding made here; sway keeps run-time bindings otherwise.
    void unbindAll();
    // After sway reloaded its configuration, which drops run-time bindings:
    // binds each again where the new configuration leaves it free.
    void bindAgain();

  private:
    struct Binding {
        std::string combination; // "Ctrl+Mod1+Mod4+3"
        std::string command;     // "nop vantorel-hotkey-3"
        std::uint32_t id;
    };
    void remove(const Binding& binding);

    SwayConnection& conn_;
    std::function<void(std::uint32_t)> press_;
    std::vector<Binding> bindings_;
};

// The command of a binding event that sway ran; empty for any other event.
std::string boundCommandOf(const IpcEvent& event);
// Whether the event tells that sway reloaded its configuration.
bool isReload(const IpcEvent& event);
// Whether sway's configuration (GET_CONFIG) binds `combination`; nothing when
// it cannot be read.
std::optional<bool> configBinds(SwayConnection& conn, const std::string& combination);

} // namespace vantorel::sway
