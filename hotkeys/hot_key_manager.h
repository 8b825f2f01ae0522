#pragma once
// The hot key registry: the one place global hot keys are registered with the
// system. It hands out ids, keeps the actions, collects the combinations the
// system refuses and reports them once. It reaches the system only through
// the hot-key seam below, so its logic is testable without a display.
// Main thread only: registration, the report and the handler all run there.

#include "spaces/window_system.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

// String to a 32-bit code: the first four UTF-8 bytes, first byte most
// significant; fewer bytes give a smaller code, an empty string 0.
constexpr std::uint32_t fourCharCode(std::string_view text) {
    std::uint32_t code = 0;
    for (std::size_t i = 0; i < text.size() && i < 4; ++i)
        code = (code << 8) | static_cast<std::uint8_t>(text[i]);
    return code;
}

// The registry's key codes of the keys it binds: 18, 19, 20, 21, 23, 22, 26,
// 28 and 25 are the digits 1 to 9, 49 the space bar, 6 the Z key. The one table of them.
std::optional<Key> keyForCode(std::uint32_t keyCode);

// The hot-key modifier bits the registry and its callers speak in.
inline constexpr std::uint32_t kCommandModifier = 0x0100;
inline constexpr std::uint32_t kShiftModifier = 0x0200;
inline constexpr std::uint32_t kOptionModifier = 0x0800;
inline constexpr std::uint32_t kControlModifier = 0x1000;
// Every hot key of the application: control + option + command.
inline constexpr std::uint32_t kHotKeyModifiers =
    kControlModifier | kOptionModifier | kCommandModifier;

// The application's signature, carried by every registered hot key.
inline constexpr std::uint32_t kHotKeySignature = fourCharCode("VNTw");

// Event identifiers the seam's operations are called with.
inline constexpr std::uint32_t kKeyboardEventClass = fourCharCode("keyb");
inline constexpr std::uint32_t kHotKeyPressedKind = 5;
inline constexpr std::uint32_t kDirectObjectParam = fourCharCode("----");
inline constexpr std::uint32_t kHotKeyIDType = fourCharCode("hkid");
inline constexpr std::int32_t kHotKeyNoError = 0;

// The hot-key seam: the four system operations the registry needs. The
// application installs the real one; tests install a fake.
class HotKeyService {
  public:
    using EventTarget = void*;
    using HotKeyRef = void*;
    using Event = const void*;
    // The id record of a hot key: 32-bit signature, then 32-bit id (8 bytes).
    struct HotKeyID {
        std::uint32_t signature = 0;
        std::uint32_t id = 0;
    };
    struct EventType {
        std::uint32_t eventClass = 0;
        std::uint32_t kind = 0;
    };
    // Called by the system for every hot-key press of this process.
    using EventHandler = std::int32_t (*)(void* nextHandler, Event event, void* userData);
    struct Registration {
        std::int32_t status = kHotKeyNoError;
        HotKeyRef ref = nullptr;
    };

    virtual ~HotKeyService() = default;
    // The target used for the handler and for every registration.
    virtual EventTarget applicationEventTarget() = 0;
    virtual std::int32_t installEventHandler(EventTarget target, EventHandler handler,
                                             EventType type, void* userData) = 0;
    // Status 0: presses of the combination now reach this process; anything
    // else: they do not.
    virtual Registration registerEventHotKey(std::uint32_t keyCode, std::uint32_t modifiers,
                                             HotKeyID id, EventTarget target,
                                             std::uint32_t options) = 0;
    // Copies the parameter `name` of type `type` (`size` bytes) into `out`.
    virtual std::int32_t getEventParameter(Event event, std::uint32_t name, std::uint32_t type,
                                           std::size_t size, HotKeyID* out) = 0;
    // True when another client takes the keyboard as soon as one of the
    // modifier keys of `modifiers` goes down (a window manager holding the
    // command key with any modifier, say): then no combination with them can
    // arrive, however its registration went.
    virtual bool modifiersIntercepted(std::uint32_t modifiers) {
        (void)modifiers;
        return false;
    }
};

HotKeyService& hotKeyService();
// Null restores the default, which refuses every registration with a
// non-zero status. The caller keeps `service` alive.
void installHotKeyService(HotKeyService* service);

class HotKeyManager {
  public:
    using Action = std::function<void()>;

    // The application's one registry, created on first use.
    static HotKeyManager& shared();

    // Tests build their own so that state does not carry over; the
    // application uses shared().
    HotKeyManager() = default;
    HotKeyManager(const HotKeyManager&) = delete;
    HotKeyManager& operator=(const HotKeyManager&) = delete;

    // Named `register` in the design; that is a C++ keyword. The next id goes
    // to this combination whether or not the system accepts it; a refusal is
    // recorded in failures() and logged, not returned.
    void registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers, Action action);

    // One notification listing the refused combinations, if there are any.
    // The list is kept, so a second call reports it again.
    void reportFailures() const;

    // Key code (with shift when `modifiers` hold it) to the label shown in the failure report.
    static std::string label(std::uint32_t keyCode, std::uint32_t modifiers = 0);

    const std::map<std::uint32_t, Action>& callbacks() const { return callbacks_; }
    const std::map<std::uint32_t, HotKeyService::HotKeyRef>& refs() const { return refs_; }
    std::uint32_t nextID() const { return nextID_; }
    bool handlerInstalled() const { return handlerInstalled_; }
    const std::vector<std::string>& failures() const { return failures_; }

  private:
    void ensureHandler();
    static std::int32_t handleHotKeyEvent(void* nextHandler, HotKeyService::Event event,
                                          void* userData);

    std::map<std::uint32_t, Action> callbacks_;
    std::map<std::uint32_t, HotKeyService::HotKeyRef> refs_;
    std::uint32_t nextID_ = 1;
    bool handlerInstalled_ = false;
    std::vector<std::string> failures_;
    std::map<std::uint32_t, bool> intercepted_; // asked once per modifier mask
};

} // namespace vantorel
