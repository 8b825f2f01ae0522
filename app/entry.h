#pragma once
// What the command line asks for. Options are whole arguments; nothing else
// on the line is looked at.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

struct LaunchMode {
    enum class Kind { dump, dumpWindows, move, help, version, application };
    Kind kind = Kind::application;
    uint32_t windowID = 0; // move only
    uint64_t spaceID = 0;  // move only
    bool json = false;     // dumps only: one JSON document in place of the text

    bool operator==(const LaunchMode&) const = default;
};

// `args` holds every argument, the program path first.
LaunchMode dispatch(const std::vector<std::string>& args);

// When `args` start the application although they ask for more (a malformed
// --move, an unknown option): one line for standard error saying what was not
// understood, without "\n". Empty when every argument was understood.
std::string notUnderstood(const std::vector<std::string>& args);

// What --help and --version print on standard output, each line ended by "\n".
std::string usageText();
std::string versionText();

// Plain decimal: digits only (an optional leading "+"), no sign, no spaces, in range.
std::optional<uint32_t> parseU32(std::string_view text);
std::optional<uint64_t> parseU64(std::string_view text);
// A window id: decimal as above, or hexadecimal after "0x" (as xprop and
// wmctrl print it).
std::optional<uint32_t> parseWindowID(std::string_view text);

} // namespace vantorel
