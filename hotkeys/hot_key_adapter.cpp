/*
 * The id ties registration to delivery: registerEventHotKey binds a key under it and files the
 * full HotKeyID, which the press callback looks up and passes to the handler as an opaque event.
 * The handler reads it back through getEventParameter. The adapter is its own event target, so
 * calls naming another target are refused.
 */
#include "hotkeys/hot_key_adapter.h"

#include <cstdint>

namespace vantorel {

namespace {

// What a press hands the registry's handler as its event.
struct PressEvent {
    HotKeyService::HotKeyID hotKey;
};

} // namespace

// Bits other than these four are dropped: 0x1900 gives control, alt and super.
Modifiers modifiersOf(std::uint32_t m) {
    Modifiers out = Modifiers::none;
    if (m & kControlModifier)
        out = out | Modifiers::control;
    if (m & kOptionModifier)
        out = out | Modifiers::alt;
    if (m & kCommandModifier)
        out = out | Modifiers::super;
    if (m & kShiftModifier)
        out = out | Modifiers::shift;
    return out;
}

std::int32_t HotKeyAdapter::installEventHandler(EventTarget target, EventHandler handler,
                                                EventType type, void* userData) {
    if (target != this || !handler || type.eventClass != kKeyboardEventClass ||
        type.kind != kHotKeyPressedKind)
        return kHotKeyParamError;
    // The callback keeps `this` and userData, so both must stay alive as long as presses can
    // arrive.
    keys_.onPress([this, handler, userData](std::uint32_t id) {
        const auto it = registered_.find(id);
        if (it == registered_.end())
            return;
        // The event lives on this stack frame, so the handler must not keep the pointer after it
        // returns.
        const PressEvent press{it->second};
        handler(nullptr, &press, userData);
    });
    return kHotKeyNoError;
}

HotKeyService::Registration HotKeyAdapter::registerEventHotKey(std::uint32_t keyCode,
                                                               std::uint32_t modifiers, HotKeyID id,
                                                               EventTarget target, std::uint32_t) {
    const std::optional<Key> key = keyForCode(keyCode);
    // A duplicate id is turned away before bind, so the earlier registration stays as it was.
    if (target != this || !key || id.id == 0 || registered_.count(id.id))
        return {kHotKeyInvalid, nullptr};
    const Status<BindFailure> bound = keys_.bind(id.id, {*key, modifiersOf(modifiers)});
    if (!bound) {
        switch (bound.error()) {
        case BindFailure::unavailable:
            return {kHotKeyUnavailable, nullptr};
        case BindFailure::taken:
            return {kHotKeyTaken, nullptr};
        case BindFailure::refused:
            return {kHotKeyRefused, nullptr};
        }
    }
    // Filed only once bind has succeeded, so a refused id can be tried again.
    registered_[id.id] = id;
    // The ref is only ever compared with null; the id is never 0.
    return {kHotKeyNoError, reinterpret_cast<HotKeyRef>(static_cast<std::uintptr_t>(id.id))};
}

std::int32_t HotKeyAdapter::getEventParameter(Event event, std::uint32_t name, std::uint32_t type,
                                              std::size_t size, HotKeyID* out) {
    if (!event || !out || name != kDirectObjectParam || type != kHotKeyIDType ||
        size != sizeof(HotKeyID))
        return kHotKeyParamError;
    *out = static_cast<const PressEvent*>(event)->hotKey;
    return kHotKeyNoError;
}

bool HotKeyAdapter::modifiersIntercepted(std::uint32_t modifiers) {
    return keys_.modifiersIntercepted(modifiersOf(modifiers));
}

} // namespace vantorel
