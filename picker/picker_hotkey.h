#pragma once
// Control-option-command Space: opens the Space picker for the focused
// window, or closes it when it is shown.

#include "hotkeys/hot_key_manager.h"

#include <cstdint>

namespace vantorel::PickerHotkey {

inline constexpr std::uint32_t kKeyCode = 49; // the space bar
inline constexpr std::uint32_t kModifiers = kHotKeyModifiers;

// Registers the shortcut once (named `register` in the design; that is a C++
// keyword). A refusal is the registry's to report. Main thread.
void registerHotkey(HotKeyManager& registry = HotKeyManager::shared());

} // namespace vantorel::PickerHotkey
