#pragma once
// Key and mouse bindings as sway's configuration spells them, and the text of
// the commands we send about them. sway cannot tell a client which
// combinations its configuration already binds, so we read the configuration
// it reports (GET_CONFIG) ourselves. Pure functions: nothing here talks to sway.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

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

// A file an `include` line names, read.
struct IncludedFile {
    std::string path; // where it is: its own includes are relative to its folder
    std::string text;
};
// The files an `include` names (its argument with the configuration's
// variables replaced), relative to the folder `from` of the file it is in
// (empty: unknown); nothing for a pattern that names no file.
using IncludeReader =
    std::function<std::vector<IncludedFile>(const std::string& pattern, const std::string& from)>;

// Every combination `bindsym` binds in the default mode of a configuration
// text: variables (`set $mod Mod4`) replaced, flags skipped, `bindsym { … }`
// blocks and `mode` blocks followed, and the files `include` lines name read
// through `includes` where they stand (`from`: the folder of the file
// `config` is). `bindcode` lines are not read (their keys depend on the keymap).
std::set<Combination> boundCombinations(const std::string& config,
                                        const IncludeReader& includes = nullptr,
                                        const std::string& from = {});

// The files `pattern` names, as sway reads an `include`: `~` and `$NAME` /
// `${NAME}` from `environment`, relative to `from`, wildcards expanded; each
// path read once (later ones are left out, as sway does).
std::vector<IncludedFile> readIncludedFiles(const std::string& pattern, const std::string& from,
                                            const std::map<std::string, std::string>& environment,
                                            std::set<std::string>& alreadyRead);

// `text` as one quoted argument of a sway command: in double quotes, with
// backslashes and double quotes escaped.
std::string quoted(std::string_view text);

} // namespace vantorel::sway
