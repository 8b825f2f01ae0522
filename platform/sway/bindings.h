#pragma once
// Key and mouse bindings as sway's configuration spells them, and the text of
// the commands we send about them. sway cannot tell a client which
// combinations its configuration already binds, so we read the configuration
// it reports (GET_CONFIG) ourselves. Pure functions: nothing here talks to sway.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace vantorel::sway {

// A combination in one spelling: the modifier bits (sway's names and aliases
// folded together) and the key or button name in lower case.
struct Combination {
    uint32_t modifiers = 0;
    std::string key;
    auto operator<=>(const Combination&) const = default;
};

// "Ctrl+Mod1+Mod4+3" -> its combination; nothing when a modifier name is not one of sway's.
std::optional<Combination> parseCombination(std::string_view text);

// Every combination `bindsym` binds in the default mode of a configuration
// text: variables (`set $mod Mod4`) replaced, flags skipped, `bindsym { … }`
// blocks and `mode` blocks followed. `bindcode` lines are not read (their keys
// depend on the keymap).
std::set<Combination> boundCombinations(const std::string& config);

// `text` as one quoted argument of a sway command: in double quotes, with
// backslashes and double quotes escaped.
std::string quoted(std::string_view text);

} // namespace vantorel::sway
