#pragma once
// Control-option-command 1 to 9: send the focused window to the Nth Space,
// counting the Spaces of every display as one list in display order. Success
// is silent; each failure is one log line and one notification.

#include "hotkeys/hot_key_manager.h"

#include <array>
#include <cstdint>
#include <string>

namespace vantorel::NumericHotkeys {

// The digit keys' virtual key codes; position i is the key for digit i + 1.
// They follow the keyboard's layout, not the digits' order.
inline constexpr std::array<std::uint32_t, 9> keyCodes{18, 19, 20, 21, 23, 22, 26, 28, 25};

// Registers the nine shortcuts in digit order (named `register` in the
// design; that is a C++ keyword). Main thread.
void registerHotkeys(HotKeyManager& registry = HotKeyManager::shared());

// The same nine digits with shift, each moving and then following the window
// (MoveQueue::moveAndFollow), then ctrl+alt+super+Z, which takes the last
// move back. Registered after the picker's key, so that ids 1 to 10 stay
// what they were. Main thread.
void registerFollowAndTakeBack(HotKeyManager& registry = HotKeyManager::shared());

// The Z key's virtual key code.
inline constexpr std::uint32_t kTakeBackKeyCode = 6;

// Runs on the main thread, inside the hot-key handler; `n` is the digit.
void sendFocused(std::int64_t n, bool follow = false);

// Moves the window of the last move back to the Space it came from, verified;
// once (a second call finds nothing to take back). A window or Space gone
// since is said in a notification, and nothing moves.
void takeBack();

// Logs and notifies that the move to the nth Space failed with `message`.
void fail(std::int64_t n, const std::string& message);

} // namespace vantorel::NumericHotkeys
