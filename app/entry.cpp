#include "app/entry.h"

#include <algorithm>
#include <charconv>

namespace vantorel {

namespace {

template <typename T> std::optional<T> parseUnsigned(std::string_view text) {
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char ch) {
            return ch >= '0' && ch <= '9';
        }))
        return std::nullopt;
    T value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

std::optional<uint32_t> parseU32(std::string_view text) { return parseUnsigned<uint32_t>(text); }
std::optional<uint64_t> parseU64(std::string_view text) { return parseUnsigned<uint64_t>(text); }

LaunchMode dispatch(const std::vector<std::string>& args) {
    auto has = [&](std::string_view option) {
        return std::find(args.begin(), args.end(), option) != args.end();
    };
    if (has("--dump"))
        return {LaunchMode::Kind::dump};
    if (has("--dump-windows"))
        return {LaunchMode::Kind::dumpWindows};

    // Only the first "--move" counts, and only with two arguments that parse.
    auto move = std::find(args.begin(), args.end(), "--move");
    if (move != args.end() && args.end() - move >= 3) {
        const auto wid = parseU32(*(move + 1));
        const auto sid = parseU64(*(move + 2));
        if (wid && sid)
            return {LaunchMode::Kind::move, *wid, *sid};
    }
    // After the modes above, so that they keep winning when given together.
    if (has("--help"))
        return {LaunchMode::Kind::help};
    if (has("--version"))
        return {LaunchMode::Kind::version};
    return {LaunchMode::Kind::application};
}

std::string usageText() {
    return "usage: vantorel [--dump | --dump-windows | --move WINDOW SPACE | --help | --version]\n"
           "Without options, starts the application (one per user and display; a second start\n"
           "asks the running one to show its Grid window).\n"
           "  --dump                 print the displays and their Spaces\n"
           "  --dump-windows         print the windows on each Space\n"
           "  --move WINDOW SPACE    move window WINDOW (decimal id) to Space SPACE (decimal id);\n"
           "                         needs a running yabai server (the application's, or yabai\n"
           "                         started alone)\n"
           "  --help                 print this text\n"
           "  --version              print the version\n";
}

std::string versionText() {
    return std::string("vantorel ") + VANTOREL_VERSION + "\n";
}

} // namespace vantorel
