#pragma once
// Global keys on X11: each combination is a passive key grab on the root
// window (with CapsLock and NumLock on and off), and the owner feeds the
// connection's KeyPress events to handleEvent(), which reports the grab's id.

#include "platform/x11/connection.h"
#include "spaces/window_system.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace vantorel::x11 {

// The keysym of a key.
std::uint32_t keysymFor(Key key);
// Modifier keys as an X modifier mask.
std::uint16_t xModifiers(Modifiers modifiers);
// The first keycode producing `keysym` in the current keyboard mapping.
std::optional<xcb_keycode_t> keycodeForKeysym(xcb_connection_t* c, std::uint32_t keysym);
// The modifier bit NumLock sits on now; 0 when no modifier carries it.
std::uint16_t numLockMask(xcb_connection_t* c);

class X11KeyGrabs final : public KeyGrabs {
  public:
    // Uses `conn` when given, else the shared connection.
    explicit X11KeyGrabs(Connection* conn = nullptr);
    // Releases every grab it holds.
    ~X11KeyGrabs() override;
    X11KeyGrabs(const X11KeyGrabs&) = delete;
    X11KeyGrabs& operator=(const X11KeyGrabs&) = delete;

    void onPress(std::function<void(std::uint32_t id)> press) override {
        press_ = std::move(press);
    }
    // Taken when another client holds any variant (nothing stays grabbed then).
    Status<BindFailure> bind(std::uint32_t id, const KeyCombination& combination) override;
    void unbind(std::uint32_t id) override;
    // With super: tries a grab of Super_L and Super_R with the other
    // modifiers (and the lock states) and releases it at once. Another
    // client's grab of a Super key with any modifier refuses it.
    bool modifiersIntercepted(Modifiers modifiers) override;

    // Feed every event read from the connection here. True when it was a press
    // of a bound combination and it was reported.
    bool handleEvent(const xcb_generic_event_t* event);

  private:
    struct Grab {
        xcb_keycode_t keycode;
        std::uint16_t modifiers; // without Lock and NumLock
        std::uint32_t id;
    };

    // The combination with CapsLock and NumLock on and off, without repeats.
    std::vector<std::uint16_t> variants(std::uint16_t modifiers) const;
    void ungrab(xcb_keycode_t keycode, const std::vector<std::uint16_t>& masks);

    ConnectionRef conn_;
    std::uint16_t numLock_ = 0;
    std::function<void(std::uint32_t)> press_;
    std::vector<Grab> grabs_;
};

} // namespace vantorel::x11
