#pragma once
// The hot-key seam on sway. A client cannot grab keys on Wayland; sway binds
// them for us at run time: `bindsym --no-repeat Ctrl+Mod1+Mod4+3 nop <tag>`.
// A press then arrives as a binding event (on the session's event stream,
// read by the event loop) whose command is "nop <tag>", and goes to the
// handler with the registration's id. A combination the configuration sway
// reports already binds is refused, as another client's grab is on X11; the
// bindings are removed again (`unbindsym`) by unbindAll() or the destructor.

#include "hotkeys/hot_key_manager.h"
#include "platform/sway/ipc.h"
#include "platform/sway/sway_connection.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::sway {

// Statuses for refusals; sway has no error codes of its own.
inline constexpr std::int32_t kHotKeyNoSway = -1;
inline constexpr std::int32_t kHotKeyUnknownKey = -2;
inline constexpr std::int32_t kHotKeyBadParameter = -3;
inline constexpr std::int32_t kHotKeyTaken = -4;   // sway's configuration binds it
inline constexpr std::int32_t kHotKeyRefused = -5; // sway refused the bindsym

// The key name sway binds for a registry key code ("1".."9", "space").
std::optional<std::string> keyNameForKeyCode(std::uint32_t keyCode);
// The registry's modifier bits as sway spells them: "Ctrl+Mod1+Mod4+".
std::string swayModifiers(std::uint32_t modifiers);

class SwayHotKeyService final : public HotKeyService {
  public:
    explicit SwayHotKeyService(SwayConnection& conn) : conn_(conn) {}
    ~SwayHotKeyService() override { unbindAll(); }
    SwayHotKeyService(const SwayHotKeyService&) = delete;
    SwayHotKeyService& operator=(const SwayHotKeyService&) = delete;

    EventTarget applicationEventTarget() override { return this; }
    std::int32_t installEventHandler(EventTarget target, EventHandler handler, EventType type,
                                     void* userData) override;
    Registration registerEventHotKey(std::uint32_t keyCode, std::uint32_t modifiers, HotKeyID id,
                                     EventTarget target, std::uint32_t options) override;
    std::int32_t getEventParameter(Event event, std::uint32_t name, std::uint32_t type,
                                   std::size_t size, HotKeyID* out) override;

    // Feed every event of the binding subscription here. True when it was a
    // press of a registered combination and the handler was called.
    bool handleEvent(const IpcEvent& event);
    // Removes every binding made here; sway keeps run-time bindings otherwise.
    void unbindAll();

  private:
    struct Binding {
        std::string combination; // "Ctrl+Mod1+Mod4+3"
        std::string command;     // "nop vantorel-hotkey-3"
        HotKeyID id;
    };

    SwayConnection& conn_;
    EventHandler handler_ = nullptr;
    void* userData_ = nullptr;
    std::vector<std::unique_ptr<Binding>> bindings_; // a Binding's address is its ref
};

// The command of a binding event that sway ran; empty for any other event.
std::string boundCommandOf(const IpcEvent& event);
// Whether sway's configuration (GET_CONFIG) binds `combination`; nothing when
// it cannot be read.
std::optional<bool> configBinds(SwayConnection& conn, const std::string& combination);

} // namespace vantorel::sway
