/*
 * Works out which combinations a sway configuration binds. boundCombinations() starts readConfig()
 * on the main text; that joins continued lines, replaces variables, keeps track of open blocks and
 * calls itself for included files. Bindings and variables gather in one ConfigReading for all
 * levels, so a variable set in an included file holds for the lines after the include. Bound words
 * go through parseCombination(), which folds case and aliases so that equal combinations compare
 * equal. Files are read in readIncludedFiles(), which a caller can put behind the IncludeReader.
 */
#include "platform/sway/bindings.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <glob.h>
#include <map>
#include <sstream>
#include <vector>

namespace vantorel::sway {

namespace {

// sway's modifier names and their aliases; sway compares them ignoring case.
constexpr uint32_t kShift = 1, kLock = 2, kCtrl = 4, kMod1 = 8, kMod2 = 16, kMod3 = 32, kMod4 = 64,
                   kMod5 = 128;

// The cast to unsigned char matters: std::tolower is undefined for negative values other than EOF,
// and a byte above 127 can be negative as a char.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Aliases share a bit, so "super" and "Mod4" both give 64. An unknown name gives nothing and not
// 0, which would pass for "no modifier".
std::optional<uint32_t> modifierBit(std::string_view name) {
    static const std::map<std::string, uint32_t> bits = {
        {"shift", kShift}, {"lock", kLock}, {"caps", kLock},  {"control", kCtrl},
        {"ctrl", kCtrl},   {"mod1", kMod1}, {"alt", kMod1},   {"mod2", kMod2},
        {"mod3", kMod3},   {"mod4", kMod4}, {"super", kMod4}, {"mod5", kMod5}};
    const auto it = bits.find(lower(name));
    if (it == bits.end())
        return std::nullopt;
    return it->second;
}

// Words of a line, with quoted words kept whole (quotes dropped).
std::vector<std::string> words(std::string_view line) {
    std::vector<std::string> out;
    std::string current;
    // Tells an empty quoted word from no word at all: a pair of quotes with nothing between them
    // still gives an empty word.
    bool inWord = false;
    char quote = 0;
    for (char c : line) {
        // Inside quotes, spaces and the other kind of quote are ordinary characters. Quotes do not
        // end a word, so a"b c"d is the single word "ab cd".
        if (quote) {
            if (c == quote)
                quote = 0;
            else
                current += c;
        } else if (c == '"' || c == '\'') {
            quote = c;
            inWord = true;
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            if (inWord)
                out.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it is cleared before the next word.
            current.clear();
            inWord = false;
        } else {
            current += c;
            inWord = true;
        }
    }
    // Also takes a last word whose quote was never closed.
    if (inWord)
        out.push_back(std::move(current));
    return out;
}

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

// Replaces each `$name` set so far, longest names first (as sway does).
std::string expanded(const std::string& line, const std::map<std::string, std::string>& vars) {
    // With $mod and $mode both set, $mode has to be tried first, or it would come out as the value
    // of $mod followed by "e".
    std::vector<const std::pair<const std::string, std::string>*> byLength;
    for (const auto& var : vars)
        byLength.push_back(&var);
    std::sort(byLength.begin(), byLength.end(),
              [](auto* a, auto* b) { return a->first.size() > b->first.size(); });
    std::string out;
    for (std::size_t i = 0; i < line.size();) {
        bool replaced = false;
        if (line[i] == '$')
            for (const auto* var : byLength)
                if (line.compare(i, var->first.size(), var->first) == 0) {
                    out += var->second;
                    // Moves past the name in the input only, so a replaced value is not searched
                    // for variables again.
                    i += var->first.size();
                    replaced = true;
                    break;
                }
        if (!replaced)
            out += line[i++];
    }
    return out;
}

// The first word that is not a flag, as a combination.
void addBinding(const std::vector<std::string>& args, std::size_t from,
                std::set<Combination>& out) {
    for (std::size_t i = from; i < args.size(); ++i) {
        if (args[i].starts_with("--"))
            continue;
        // The first word that is no flag decides, whether it parses or not. The words after it
        // belong to the bound command and must not be taken for keys.
        if (auto combination = parseCombination(args[i]))
            out.insert(*combination);
        return;
    }
}

} // namespace

std::optional<Combination> parseCombination(std::string_view text) {
    // Each part before the last must be a modifier. "Ctrl+Mod1+Mod4+3" gives 4 | 8 | 64 = 76 and
    // the key "3".
    Combination combination;
    std::size_t start = 0;
    while (true) {
        // The key is the last part; "Mod4++" binds the plus key itself.
        const std::size_t plus = text.find('+', start == text.size() - 1 ? start + 1 : start);
        // In "Mod4++" the first plus is at 4, so start becomes 5, the last character; the next
        // search begins at 6, finds nothing, and the key is "+".
        if (plus == std::string_view::npos) {
            combination.key = lower(text.substr(start));
            break;
        }
        const auto bit = modifierBit(text.substr(start, plus - start));
        if (!bit)
            return std::nullopt;
        // Combining bits makes the order of the modifiers, and a repeated one, irrelevant.
        combination.modifiers |= *bit;
        start = plus + 1;
    }
    // Reached by an empty text and by one that ends in a single plus, such as "Mod4+".
    if (combination.key.empty())
        return std::nullopt;
    return combination;
}

namespace {

// sway stops following includes this deep; a loop would never end.
constexpr int kMostIncludeDepth = 16;

// What all nested calls of readConfig() share. The reader is held by reference and must outlive
// the reading.
struct ConfigReading {
    const IncludeReader& includes;
    std::set<Combination> out;
    std::map<std::string, std::string> vars;
};

void readConfig(ConfigReading& reading, const std::string& config, const std::string& from,
                int depth) {
    std::map<std::string, std::string>& vars = reading.vars;
    std::set<Combination>& out = reading.out;
    // Open blocks, innermost last: whether bindings inside still count.
    std::vector<bool> blocks;
    // Kept apart from `blocks` because the lines inside are bindings without the word bindsym in
    // front.
    bool inBindBlock = false;
    std::istringstream in(config);
    std::string raw;
    std::string line;
    while (std::getline(in, raw)) {
        std::string part = trimmed(raw);
        // A backslash at the end continues the line.
        if (!part.empty() && part.back() == '\\') {
            part.pop_back();
            line += part + " ";
            continue;
        }
        line += part;
        std::string text = trimmed(line);
        line.clear();
        if (text.empty() || text.front() == '#')
            continue;
        // One block that does not count rules out everything nested in it. With no block open this
        // is true.
        const bool counts = std::all_of(blocks.begin(), blocks.end(), [](bool b) { return b; });
        if (text == "}") {
            if (inBindBlock)
                inBindBlock = false;
            else if (!blocks.empty())
                blocks.pop_back();
            continue;
        }
        if (inBindBlock) {
            if (counts)
                addBinding(words(expanded(text, vars)), 0, out);
            continue;
        }
        // This first split only finds the command, which decides how the line is expanded.
        std::vector<std::string> args = words(text);
        if (args.empty())
            continue;
        const std::string command = lower(args.front());
        // A `set` line names its variable unexpanded; everything else is expanded first.
        if (command == "set" && args.size() >= 2 && args[1].starts_with("$")) {
            const std::string name = args[1];
            args = words(expanded(text, vars));
            if (args.size() >= 2)
                args[1] = name;
        } else {
            args = words(expanded(text, vars));
        }
        // A line made up of a variable with an empty value has no words left after the expansion.
        if (args.empty())
            continue;
        if (command == "set" && args.size() >= 3 && args[1].starts_with("$")) {
            // The words are joined again with single spaces. Variables in the value were replaced
            // above, so it keeps what they held at this line.
            std::string value;
            for (std::size_t i = 2; i < args.size(); ++i)
                value += (i > 2 ? " " : "") + args[i];
            vars[args[1]] = value;
            continue;
        }
        if (command == "include" && args.size() >= 2 && counts) {
            // Calling an empty std::function would throw, so without a reader include lines are
            // passed over.
            if (!reading.includes || depth >= kMostIncludeDepth)
                continue;
            // The rest of the line, as written, with the variables replaced.
            const std::string rest = trimmed(expanded(text, vars).substr(args.front().size()));
            // One pair of matching quotes around the whole argument comes off; the text between
            // them stays as written, spaces included.
            std::string pattern = rest;
            if (pattern.size() >= 2 && (pattern.front() == '"' || pattern.front() == '\'') &&
                pattern.back() == pattern.front())
                pattern = pattern.substr(1, pattern.size() - 2);
            for (const IncludedFile& file : reading.includes(pattern, from)) {
                // An included /etc/sway/config.d/keys resolves its own includes from
                // /etc/sway/config.d. A path without a slash keeps the present folder.
                const auto slash = file.path.rfind('/');
                readConfig(reading, file.text,
                           slash == std::string::npos ? from : file.path.substr(0, slash),
                           depth + 1);
            }
            continue;
        }
        if (args.back() == "{") {
            if (command == "bindsym") {
                inBindBlock = true;
            } else {
                // Only the default mode's bindings are live while no mode is entered.
                const bool defaultMode =
                    command == "mode" ? args.size() >= 3 && args[args.size() - 2] == "default"
                                      : true;
                // The mode's name is the word just before the brace, so flags ahead of it do not
                // matter. Blocks of other commands are pushed as counting, because their closing
                // brace must find an entry to pop.
                blocks.push_back(command != "mode" || defaultMode);
            }
            continue;
        }
        // Starts at 1 to pass over the word bindsym; lines in a bindsym block lack it and start at
        // 0.
        if (command == "bindsym" && counts)
            addBinding(args, 1, out);
    }
}

// `~` and `$NAME` / `${NAME}` replaced from `environment`.
std::string withEnvironment(const std::string& pattern,
                            const std::map<std::string, std::string>& environment) {
    // A name that is not in `environment` becomes an empty string.
    const auto value = [&](const std::string& name) {
        const auto it = environment.find(name);
        return it == environment.end() ? std::string() : it->second;
    };
    std::string out;
    std::size_t i = 0;
    // Only a tilde alone or before a slash means the home folder; "~name" stays as written.
    if (pattern == "~" || pattern.starts_with("~/")) {
        out = value("HOME");
        i = 1;
    }
    while (i < pattern.size()) {
        if (pattern[i] != '$') {
            out += pattern[i++];
            continue;
        }
        std::size_t j = i + 1;
        const bool braced = j < pattern.size() && pattern[j] == '{';
        if (braced)
            ++j;
        const std::size_t nameStart = j;
        while (j < pattern.size() &&
               (std::isalnum(static_cast<unsigned char>(pattern[j])) || pattern[j] == '_'))
            ++j;
        // A dollar sign with no name after it, or with a brace that is not closed right after the
        // name, is kept as a plain character.
        if (j == nameStart || (braced && (j >= pattern.size() || pattern[j] != '}'))) {
            out += pattern[i++];
            continue;
        }
        out += value(pattern.substr(nameStart, j - nameStart));
        // Goes on after the name, or after its closing brace: for "${HOME}/x", j stands at 6 and i
        // becomes 7.
        i = braced ? j + 1 : j;
    }
    return out;
}

} // namespace

std::set<Combination> boundCombinations(const std::string& config, const IncludeReader& includes,
                                        const std::string& from) {
    ConfigReading reading{includes, {}, {}};
    readConfig(reading, config, from, 0);
    // A member of a local variable is not moved on return by itself; without std::move the set
    // would be copied.
    return std::move(reading.out);
}

std::vector<IncludedFile> readIncludedFiles(const std::string& pattern, const std::string& from,
                                            const std::map<std::string, std::string>& environment,
                                            std::set<std::string>& alreadyRead) {
    std::string path = withEnvironment(pattern, environment);
    if (path.empty())
        return {};
    if (path.front() != '/') {
        // A relative pattern without a known folder would otherwise be looked up from the root, as
        // "/" and the pattern.
        if (from.empty())
            return {};
        path = from + "/" + path;
    }
    std::vector<IncludedFile> files;
    // Zeroed so that globfree() gets a defined struct even when glob() fails.
    glob_t found{};
    if (::glob(path.c_str(), 0, nullptr, &found) == 0)
        for (std::size_t i = 0; i < found.gl_pathc; ++i) {
            const std::string file = found.gl_pathv[i];
            std::ifstream in(file);
            // The order matters: a file that cannot be opened is not marked as read. insert()
            // reports false for a path seen before, which also ends include loops when the caller
            // keeps passing the same set.
            if (!in || !alreadyRead.insert(file).second)
                continue;
            std::ostringstream text;
            text << in.rdbuf();
            files.push_back({file, text.str()});
        }
    ::globfree(&found);
    return files;
}

std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        // For example, a"b becomes "a\"b". Without the backslash the inner quote would end the
        // argument early.
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

} // namespace vantorel::sway
