#pragma once
// The hot-key seam on X11: each combination is a passive key grab on the root
// window, and the owner feeds the connection's KeyPress events to
// handleEvent(), which calls the installed handler with the grab's id.

#include "hotkeys/hot_key_manager.h"
#include "platform/x11/connection.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vantorel::x11 {

// X protocol error code for a grab another client holds.
inline constexpr std::int32_t kBadAccess = XCB_ACCESS;
// Statuses for refusals that are not X errors.
inline constexpr std::int32_t kHotKeyNoDisplay = -1;
inline constexpr std::int32_t kHotKeyUnknownKey = -2;
inline constexpr std::int32_t kHotKeyBadParameter = -3;

// The keysym of a registry key code ("1".."9", Space); empty for any other.
std::optional<std::uint32_t> keysymForKeyCode(std::uint32_t keyCode);
// The registry's modifier bits as an X modifier mask.
std::uint16_t xModifiers(std::uint32_t modifiers);
// The first keycode producing `keysym` in the current keyboard mapping.
std::optional<xcb_keycode_t> keycodeForKeysym(xcb_connection_t* c, std::uint32_t keysym);
// The modifier bit NumLock sits on now; 0 when no modifier carries it.
std::uint16_t numLockMask(xcb_connection_t* c);

class X11HotKeyService final : public HotKeyService {
  public:
    // Uses `conn` when given, else the shared connection.
    explicit X11HotKeyService(Connection* conn = nullptr);
    // Releases every grab it holds.
    ~X11HotKeyService() override;
    X11HotKeyService(const X11HotKeyService&) = delete;
    X11HotKeyService& operator=(const X11HotKeyService&) = delete;

    EventTarget applicationEventTarget() override;
    std::int32_t installEventHandler(EventTarget target, EventHandler handler, EventType type,
                                     void* userData) override;
    Registration registerEventHotKey(std::uint32_t keyCode, std::uint32_t modifiers, HotKeyID id,
                                     EventTarget target, std::uint32_t options) override;
    std::int32_t getEventParameter(Event event, std::uint32_t name, std::uint32_t type,
                                   std::size_t size, HotKeyID* out) override;
    // With the command modifier: tries a grab of Super_L and Super_R with the
    // other modifiers (and the lock states) and releases it at once. Another
    // client's grab of a Super key with any modifier refuses it.
    bool modifiersIntercepted(std::uint32_t modifiers) override;

    // Feed every event read from the connection here. True when it was a press
    // of a registered combination and the handler was called.
    bool handleEvent(const xcb_generic_event_t* event);

  private:
    struct Grab {
        xcb_keycode_t keycode;
        std::uint16_t modifiers; // without Lock and NumLock
        HotKeyID id;
    };

    // The combination with CapsLock and NumLock on and off, without repeats.
    std::vector<std::uint16_t> variants(std::uint16_t modifiers) const;
    void ungrab(xcb_keycode_t keycode, const std::vector<std::uint16_t>& masks);

    ConnectionRef conn_;
    std::uint16_t numLock_ = 0;
    EventHandler handler_ = nullptr;
    void* userData_ = nullptr;
    std::vector<std::unique_ptr<Grab>> grabs_; // a Grab's address is its ref
};

} // namespace vantorel::x11
