#pragma once
// The hot-key seam over a window system's KeyGrabs: the registry's key codes
// and modifier bits become typed combinations, its handler a press callback,
// and a press carries its id as the event parameter the registry reads back.

#include "hotkeys/hot_key_manager.h"
#include "spaces/window_system.h"

#include <map>

namespace vantorel {

// Statuses of refused registrations, as the registry logs them.
inline constexpr std::int32_t kHotKeyUnavailable = -1;
inline constexpr std::int32_t kHotKeyTaken = -9878;   // another client has it
inline constexpr std::int32_t kHotKeyInvalid = -9879; // unknown key or bad parameter
inline constexpr std::int32_t kHotKeyRefused = -9880;
inline constexpr std::int32_t kHotKeyParamError = -50;

class HotKeyAdapter final : public HotKeyService {
  public:
    explicit HotKeyAdapter(KeyGrabs& keys) : keys_(keys) {}

    EventTarget applicationEventTarget() override { return this; }
    std::int32_t installEventHandler(EventTarget target, EventHandler handler, EventType type,
                                     void* userData) override;
    Registration registerEventHotKey(std::uint32_t keyCode, std::uint32_t modifiers, HotKeyID id,
                                     EventTarget target, std::uint32_t options) override;
    std::int32_t getEventParameter(Event event, std::uint32_t name, std::uint32_t type,
                                   std::size_t size, HotKeyID* out) override;
    bool modifiersIntercepted(std::uint32_t modifiers) override;

  private:
    KeyGrabs& keys_;
    std::map<std::uint32_t, HotKeyID> registered_; // by the id presses carry
};

// The registry's modifier bits as the window system's.
Modifiers modifiersOf(std::uint32_t hotKeyModifiers);

} // namespace vantorel
