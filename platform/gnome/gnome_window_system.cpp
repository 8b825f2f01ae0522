/*
 * Answers the core's questions about windows and Spaces from snapshots of the shell's desktop. A
 * public query takes its own snapshot through read(), and the free functions above the class
 * methods reshape it into the core's types. read() and check() both go through withBus(), which
 * alone touches the connection and holds the lock while doing so. Since nothing is cached between
 * calls, two queries in a row may describe different moments.
 */
#include "platform/gnome/gnome_window_system.h"

#include <string_view>
#include <unordered_map>

namespace vantorel::gnome {

namespace {

WindowFacts factsOf(const ShellWindow& w) {
    return {w.id, w.pid, w.title, w.frame};
}

} // namespace

int64_t layerForWindowType(int type) {
    // Meta.WindowType, in the usual stacking bands.
    static const std::unordered_map<int, int64_t> layers{
        {1, -2147483623}, // desktop
        {2, 20},          // dock
        {5, 3},           // toolbar
        {6, 24},          // menu
        {8, 8},           // splash screen
        {9, 24},          // drop-down menu
        {10, 24},         // pop-up menu
        {11, 24},         // tooltip
        {12, 23},         // notification
        {13, 24},         // combo
        {14, 24},         // drag and drop
    };
    const auto it = layers.find(type);
    // A type that is not listed counts as layer 0, the ordinary windows. windowAt() relies on this
    // to tell such windows from docks, menus and the like.
    return it == layers.end() ? 0 : it->second;
}

std::vector<DisplayEntry> displaysOf(const ShellDesktop& desktop) {
    DisplayEntry display;
    display.identifier = kDisplayIdentifier;
    for (const uint64_t id : desktop.workspaceIds)
        display.spaces.push_back({id, ""});
    // An index past the end leaves `current` at its default rather than reading outside the list.
    if (desktop.activeWorkspace < desktop.workspaceIds.size())
        display.current = desktop.workspaceIds[desktop.activeWorkspace];
    // No workspaces means no display at all, so an empty list and an unreadable desktop (no list)
    // stay apart in displays().
    if (display.spaces.empty())
        return {};
    return {display};
}

std::vector<WindowListing> listingsOf(const ShellDesktop& desktop, bool withNames) {
    std::vector<WindowListing> out;
    out.reserve(desktop.windows.size());
    for (const ShellWindow& w : desktop.windows) {
        WindowListing l;
        l.windowID = w.id;
        l.pid = w.pid;
        l.layer = layerForWindowType(w.type);
        l.width = w.frame.width;
        l.height = w.frame.height;
        // Ids, sizes, layer and Spaces are filled in either way; the names stay empty unless asked
        // for.
        if (withNames) {
            l.ownerName = !w.app.empty() ? w.app : w.wmClass;
            l.title = w.title;
            // The shell names an application by its desktop entry's file.
            constexpr std::string_view suffix = ".desktop";
            // "org.gnome.Nautilus.desktop" becomes "org.gnome.Nautilus". An id without the suffix
            // stays whole, and an empty one gives way to the window class.
            l.appID = w.appId.ends_with(suffix) ? w.appId.substr(0, w.appId.size() - suffix.size())
                      : !w.appId.empty()        ? w.appId
                                                : w.wmClass;
        }
        l.spaceIDs = desktop.spacesOf(w);
        // The shell's front-most-first order is kept.
        out.push_back(std::move(l));
    }
    return out;
}

template <typename Call>
auto GnomeWindowSystem::withBus(std::chrono::milliseconds timeout, Call call)
    -> decltype(call(std::declval<ShellBus&>())) {
    // Held for the whole round trip, so callers on other threads queue up, and that wait comes on
    // top of their own timeout. The mutex is not recursive: `call` must not come back into
    // withBus().
    const std::lock_guard<std::mutex> held(lock_);
    if (!bus_) {
        auto opened = ShellBus::open(timeout);
        if (!opened)
            return Failed{opened.error()};
        bus_ = std::move(opened).value();
    }
    // Set every time, because callers with different limits share the connection and the last
    // one's would otherwise stay.
    bus_->setTimeout(timeout);
    // Just noBus costs the connection. A timeout, a refusal or an absent extension leaves it open
    // for the next call.
    auto answer = call(*bus_);
    // A broken connection is opened afresh on the next call.
    if (!answer && answer.error().kind == ShellError::Kind::noBus)
        bus_.reset();
    return answer;
}

Result<ShellDesktop, ShellError> GnomeWindowSystem::read(std::optional<uint32_t> about,
                                                         std::chrono::milliseconds timeout) {
    // Tests whether `about` is given, not its value: 0 goes to desktopFor(0), and no value asks
    // for the full list.
    return withBus(timeout,
                   [&](ShellBus& bus) { return about ? bus.desktopFor(*about) : bus.desktop(); });
}

Status<ShellError> GnomeWindowSystem::check() {
    return withBus(std::chrono::seconds(2), [](ShellBus& bus) { return bus.check(); });
}

std::optional<std::vector<DisplayEntry>> GnomeWindowSystem::displays() {
    auto desktop = read(0);
    if (!desktop)
        return std::nullopt;
    return displaysOf(desktop.value());
}

CGSSpaceID GnomeWindowSystem::activeSpace() {
    // 0 stands both for an unreadable desktop and for an active index outside the list.
    auto desktop = read(0);
    if (!desktop || desktop->activeWorkspace >= desktop->workspaceIds.size())
        return 0;
    return desktop->workspaceIds[desktop->activeWorkspace];
}

std::optional<std::vector<CGSSpaceID>> GnomeWindowSystem::spacesOf(CGWindowID window) {
    auto desktop = read(window);
    if (!desktop)
        return std::nullopt;
    const ShellWindow* w = desktop->window(window);
    // A window the shell does not know gives an empty list; nothing at all means the shell could
    // not be read.
    return w ? desktop->spacesOf(*w) : std::vector<CGSSpaceID>{};
}

std::optional<std::vector<WindowListing>> GnomeWindowSystem::windows(bool withNames) {
    auto desktop = read();
    if (!desktop)
        return std::nullopt;
    return listingsOf(desktop.value(), withNames);
}

Result<std::optional<WindowFacts>, Unreachable> GnomeWindowSystem::focusedWindow() {
    auto desktop = read(0);
    if (!desktop)
        return Failed{Unreachable{}};
    // A focus of 0 is no window, so there is nothing to look up. Success with an empty value means
    // no focused window, unlike Unreachable.
    const ShellWindow* w = desktop->focus ? desktop->window(desktop->focus) : nullptr;
    return w ? std::optional<WindowFacts>(factsOf(*w)) : std::nullopt;
}

Result<std::optional<WindowFacts>, Unreachable>
GnomeWindowSystem::windowAt(double x, double y, std::chrono::milliseconds timeout) {
    // Needs the full list, since any window may lie under the point, and uses the caller's timeout
    // instead of the default.
    auto desktop = read(std::nullopt, timeout);
    if (!desktop)
        return Failed{Unreachable{}};
    const ShellDesktop& d = desktop.value();
    const uint64_t shown =
        d.activeWorkspace < d.workspaceIds.size() ? d.workspaceIds[d.activeWorkspace] : 0;
    // Front-most first: the first shown window there is the one under the point.
    for (const ShellWindow& w : d.windows) {
        const std::vector<uint64_t> on = d.spacesOf(w);
        if (w.minimized || std::find(on.begin(), on.end(), shown) == on.end() ||
            !w.frame.contains(x, y))
            continue;
        // The front-most window decides even when it is not an ordinary one: a dock (type 2, layer
        // 20) under the point ends the search with nothing, so the window hidden behind it is not
        // reported.
        if (layerForWindowType(w.type) != 0)
            return std::optional<WindowFacts>();
        return std::optional<WindowFacts>(factsOf(w));
    }
    return std::optional<WindowFacts>();
}

Result<std::optional<WindowFacts>, Unreachable> GnomeWindowSystem::window(CGWindowID window) {
    auto desktop = read(window);
    if (!desktop)
        return Failed{Unreachable{}};
    const ShellWindow* w = desktop->window(window);
    return w ? std::optional<WindowFacts>(factsOf(*w)) : std::nullopt;
}

} // namespace vantorel::gnome
