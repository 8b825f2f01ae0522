/*
 * Binds the shortcut to a lambda that looks up pickerControl() at each press, so a panel installed
 * later still gets the toggle.
 */
#include "picker/picker_hotkey.h"

#include "picker/picker_control.h"

namespace vantorel::PickerHotkey {

void registerHotkey(HotKeyManager& registry) {
    registry.registerHotKey(kKeyCode, kModifiers, [] { pickerControl().toggle(); });
}

} // namespace vantorel::PickerHotkey
