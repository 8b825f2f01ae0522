/*
 * Binds shortcuts through accelerator grabs of the GNOME Shell extension and reports presses by
 * binding id. A binding with action 0 is waiting: bind() keeps it while the extension is absent,
 * and extensionPresent() grabs it on arrival.
 */
#include "platform/gnome/gnome_key_grabs.h"

#include "common/log.h"

#include <algorithm>

namespace vantorel::gnome {

std::string acceleratorFor(const KeyCombination& keys) {
    std::string out;
    if (has(keys.modifiers, Modifiers::control))
        out += "<Control>";
    if (has(keys.modifiers, Modifiers::alt))
        out += "<Alt>";
    if (has(keys.modifiers, Modifiers::super))
        out += "<Super>";
    if (has(keys.modifiers, Modifiers::shift))
        out += "<Shift>";
    if (keys.key == Key::space)
        return out + "space";
    if (keys.key == Key::z)
        return out + "z";
    // Other keys are taken as digits, which must be consecutive in Key: Control, Alt and digit3
    // give "<Control><Alt>3".
    return out + std::to_string(static_cast<int>(keys.key) - static_cast<int>(Key::digit1) + 1);
}

Status<BindFailure> GnomeKeyGrabs::grab(Binding& binding) {
    auto action = bus_.grabAccelerator(binding.accelerator);
    if (!action) {
        // Not there yet: grabbed when it comes (extensionPresent).
        if (action.error().kind == ShellError::Kind::noExtension)
            return Unit{};
        Log::general.error("cannot grab " + binding.accelerator + ": " + printed(action.error()));
        return Failed{BindFailure::refused};
    }
    // Action 0 in a successful answer means the accelerator is taken; bind() then stores nothing.
    if (action.value() == 0)
        return Failed{BindFailure::taken};
    binding.action = action.value();
    return Unit{};
}

Status<BindFailure> GnomeKeyGrabs::bind(uint32_t id, const KeyCombination& keys) {
    // Releasing first keeps one binding for each id and frees its accelerator for a new grab. If
    // that grab fails, the old binding is gone as well.
    unbind(id);
    Binding binding{id, acceleratorFor(keys), 0};
    Status<BindFailure> grabbed = grab(binding);
    if (grabbed)
        bindings_.push_back(std::move(binding));
    return grabbed;
}

void GnomeKeyGrabs::unbind(uint32_t id) {
    const auto it = std::find_if(bindings_.begin(), bindings_.end(),
                                 [&](const Binding& b) { return b.id == id; });
    if (it == bindings_.end())
        return;
    // A waiting binding holds no grab to give back.
    if (it->action != 0)
        (void)bus_.ungrabAccelerator(it->action);
    bindings_.erase(it);
}

void GnomeKeyGrabs::unbindAll() {
    while (!bindings_.empty())
        unbind(bindings_.back().id);
}

void GnomeKeyGrabs::activated(uint32_t action) {
    // Waiting bindings share action 0, so 0 must not match.
    for (const Binding& b : bindings_)
        if (b.action == action && action != 0) {
            if (press_)
                press_(b.id);
            // Leaving right after the call means the loop doesn't go on over bindings_ if the
            // handler changed it.
            return;
        }
}

void GnomeKeyGrabs::extensionPresent(bool present) {
    for (Binding& b : bindings_) {
        // Gone, it took our grabs with it. Back, only what waits is grabbed: a binding made
        // after it came (its arrival is told later) holds its grab already.
        if (!present) {
            b.action = 0;
            continue;
        }
        if (b.action != 0)
            continue;
        // A binding that fails here stays listed with action 0 and is tried again at the next
        // arrival.
        if (Status<BindFailure> grabbed = grab(b); !grabbed)
            Log::general.error(
                "the shortcut " + b.accelerator +
                (grabbed.error() == BindFailure::taken ? " is taken" : " cannot be grabbed"));
    }
}

} // namespace vantorel::gnome
