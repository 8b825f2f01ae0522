/*
 * Turns the argument list into one LaunchMode, and into a complaint when the arguments ask for
 * something that cannot be made out. dispatch picks the mode by a fixed precedence, wherever the
 * options stand on the line. notUnderstood asks dispatch first and speaks only when the answer is
 * the application, so any other mode silences it. Both use the same number parsers, so a --move is
 * blamed on the operand that made dispatch refuse it. Nothing here prints; callers get values and
 * strings.
 */
#include "app/entry.h"

#include <algorithm>
#include <charconv>

namespace vantorel {

namespace {

// Plain comparisons do not depend on the locale and take a negative char, which std::isdigit must
// not be given.
bool isDecimalDigit(char ch) {
    return ch >= '0' && ch <= '9';
}
bool isHexDigit(char ch) {
    return isDecimalDigit(ch) || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

// Digits only: from_chars alone would take a sign or stop early.
template <typename T>
std::optional<T> parseDigits(std::string_view text, int base, bool (*isDigit)(char)) {
    if (text.empty() || !std::all_of(text.begin(), text.end(), isDigit))
        return std::nullopt;
    T value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // The text is all digits by now, so what fails here is a number too large for T: as uint32_t,
    // 4294967295 passes and 4294967296 does not.
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

template <typename T> std::optional<T> parseUnsigned(std::string_view text) {
    // Drops one "+" at most: "+5" is 5, while "+" alone leaves nothing and "++5" leaves a sign,
    // and both are refused.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    return parseDigits<T>(text, 10, isDecimalDigit);
}

// Spellings that notUnderstood does not call unknown. They are compared as whole arguments, so
// "--json=1" is reported.
constexpr std::string_view kOptions[] = {"--dump", "--dump-windows", "--json", "--move", "--help",
                                         "-h",     "--version"};

std::string quoted(std::string_view arg) {
    return "'" + std::string(arg) + "'";
}

} // namespace

std::optional<uint32_t> parseU32(std::string_view text) {
    return parseUnsigned<uint32_t>(text);
}
std::optional<uint64_t> parseU64(std::string_view text) {
    return parseUnsigned<uint64_t>(text);
}

std::optional<uint32_t> parseWindowID(std::string_view text) {
    // "0x1a" gives 26. A bare "0x" falls through to decimal and is refused at the "x", as is
    // "+0x1a". A leading zero alone does not mean octal: "010" is 10.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        return parseDigits<uint32_t>(text.substr(2), 16, isHexDigit);
    return parseU32(text);
}

LaunchMode dispatch(const std::vector<std::string>& args) {
    auto has = [&](std::string_view option) {
        return std::find(args.begin(), args.end(), option) != args.end();
    };
    if (has("--dump"))
        return {LaunchMode::Kind::dump, 0, 0, has("--json")};
    if (has("--dump-windows"))
        return {LaunchMode::Kind::dumpWindows, 0, 0, has("--json")};

    // Only the first "--move" counts, and only with two arguments that parse.
    auto move = std::find(args.begin(), args.end(), "--move");
    // The 3 counts "--move" itself and its two operands. "--move 0x1a 3" gives window 26 and Space
    // 3; a malformed one falls through to the options below and may end as the application.
    if (move != args.end() && args.end() - move >= 3) {
        const auto wid = parseWindowID(*(move + 1));
        const auto sid = parseU64(*(move + 2));
        if (wid && sid)
            return {LaunchMode::Kind::move, *wid, *sid};
    }
    // After the modes above, so that they keep winning when given together.
    if (has("--help") || has("-h"))
        return {LaunchMode::Kind::help};
    if (has("--version"))
        return {LaunchMode::Kind::version};
    return {LaunchMode::Kind::application};
}

std::string notUnderstood(const std::vector<std::string>& args) {
    if (dispatch(args).kind != LaunchMode::Kind::application)
        return {};
    std::string what;
    auto move = std::find(args.begin(), args.end(), "--move");
    if (move != args.end()) {
        // dispatch has already refused this --move, so with two operands and a good window id the
        // Space id must be at fault, as in "--move 5 0x3". When both are bad only the window id is
        // named.
        const auto operands = args.end() - move - 1;
        if (operands < 2)
            what = "--move needs a window id and a Space id";
        else if (!parseWindowID(*(move + 1)))
            what = "--move: " + quoted(*(move + 1)) +
                   " is not a window id (decimal or 0x hexadecimal)";
        else
            what = "--move: " + quoted(*(move + 2)) + " is not a Space id (decimal)";
    }
    // Anything else that is no option, past the program path and the
    // operands of each --move.
    std::vector<std::string> unknown;
    for (auto it = args.begin() + (args.empty() ? 0 : 1); it < args.end(); ++it) {
        if (*it == "--move") {
            // Stops on the last operand, and the loop's ++it then steps past it. The cap keeps a
            // --move near the end from going beyond args.end(): in "vantorel --move 5" it advances
            // by 1, not 2.
            it += std::min<std::ptrdiff_t>(2, args.end() - it - 1);
            continue;
        }
        if (std::find(std::begin(kOptions), std::end(kOptions), *it) == std::end(kOptions))
            unknown.push_back(quoted(*it));
    }
    // --json alone asks for no dump.
    if (std::find(args.begin(), args.end(), "--json") != args.end()) {
        // A --move complaint may already be there: "--move 5 --json" first reports '--json' as no
        // Space id, then adds this part.
        if (!what.empty())
            what += "; ";
        what += "--json goes with --dump or --dump-windows";
    }
    if (!unknown.empty()) {
        if (!what.empty())
            what += "; ";
        what += std::string(unknown.size() == 1 ? "unknown option " : "unknown options ");
        for (size_t i = 0; i < unknown.size(); ++i)
            what += (i ? ", " : "") + unknown[i];
    }
    // Only a command line with nothing after the program path gets here without a complaint.
    if (what.empty())
        return {};
    return "vantorel: " + what + "; starting the application (`vantorel --help` lists the options)";
}

std::string usageText() {
    // Written by hand, not built from kOptions, so a change to the options dispatch takes has to
    // be made here too.
    return "usage: vantorel [--dump [--json] | --dump-windows [--json] | --move WINDOW SPACE |\n"
           "                 -h | --help | --version]\n"
           "Without options, starts the application (one per user and display; a second start\n"
           "asks the running one to show its Grid window).\n"
           "  --dump                 print the displays and their Spaces\n"
           "  --dump-windows         print the windows on each Space\n"
           "  --json                 with --dump or --dump-windows: the same as one JSON\n"
           "                         document (UTF-8; bytes that are not UTF-8 become U+FFFD)\n"
           "  --move WINDOW SPACE    move window WINDOW (decimal id, or hexadecimal after 0x) to\n"
           "                         Space SPACE (decimal id);\n"
           "                         needs a running yabai server (the application's, or yabai\n"
           "                         started alone)\n"
           "  -h, --help             print this text\n"
           "  --version              print the version\n";
}

std::string versionText() {
    return std::string("vantorel ") + VANTOREL_VERSION + "\n";
}

} // namespace vantorel
