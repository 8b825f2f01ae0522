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

    bool operator==(const LaunchMode&) const = default;
};

// `args` holds every argument, the program path first.
LaunchMode dispatch(const std::vector<std::string>& args);

// What --help and --version print on standard output, each line ended by "\n".
std::string usageText();
std::string versionText();

// Plain decimal: digits only (an optional leading "+"), no sign, no spaces, in range.
std::optional<uint32_t> parseU32(std::string_view text);
std::optional<uint64_t> parseU64(std::string_view text);

} // namespace vantorel
