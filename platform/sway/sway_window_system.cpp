#include "platform/sway/sway_window_system.h"

#include "platform/sway/criteria_look.h"
#include "platform/sway/process_name.h"

#include <algorithm>
#include <chrono>
#include <unordered_map>

namespace vantorel::sway {

namespace {

// One window's Spaces without the whole tree, as a move's read-back wants
// them. A floating window may be sticky, which criteria cannot tell, and each
// workspace is one more command: those go to the tree.
std::optional<std::vector<uint64_t>> spacesThroughCriteria(SwayConnection& conn, uint32_t window) {
    constexpr size_t kMostWorkspaces = 64;
    const std::optional<std::vector<Workspace>> workspaces = conn.workspaces();
    if (!workspaces || workspaces->size() > kMostWorkspaces)
        return std::nullopt;
    const std::optional<CriteriaLook> look = lookThroughCriteria(conn, window, *workspaces);
    if (!look || (look->kind == CriteriaLook::Kind::view && look->floating))
        return std::nullopt;
    return look->kind == CriteriaLook::Kind::view ? look->on : std::vector<uint64_t>{};
}

WindowFacts factsOf(const View& v) {
    return {v.id, v.pid, v.title.value_or(std::string()), v.frame};
}

} // namespace

int64_t layerForWindowType(const std::string& type) {
    static const std::unordered_map<std::string, int64_t> layers{
        {"desktop", -2147483623}, {"dock", 20},       {"toolbar", 3},  {"menu", 24},
        {"dropdown_menu", 24},    {"popup_menu", 24}, {"tooltip", 24}, {"splash", 8},
        {"notification", 23},
    };
    const auto it = layers.find(type);
    return it == layers.end() ? 0 : it->second;
}

std::optional<std::vector<DisplayEntry>> SwayWindowSystem::displays() {
    // GET_WORKSPACES lists every workspace, output by output in sway's order,
    // with the one each output shows: all the display list needs, in a much
    // smaller answer than the tree.
    const std::optional<std::vector<Workspace>> workspaces = conn_.workspaces();
    if (!workspaces)
        return std::nullopt;
    std::vector<DisplayEntry> displays;
    for (const Workspace& w : *workspaces) {
        auto it = std::find_if(displays.begin(), displays.end(),
                               [&](const DisplayEntry& d) { return d.identifier == w.output; });
        if (it == displays.end())
            it = displays.insert(displays.end(), DisplayEntry{w.output, {}, 0});
        it->spaces.push_back({w.id, w.name});
        if (w.visible)
            it->current = w.id;
    }
    return displays;
}

CGSSpaceID SwayWindowSystem::activeSpace() {
    const std::optional<std::vector<Workspace>> workspaces = conn_.workspaces();
    if (!workspaces)
        return 0;
    for (const Workspace& w : *workspaces)
        if (w.focused)
            return w.id;
    return 0;
}

std::optional<std::vector<CGSSpaceID>> SwayWindowSystem::spacesOf(CGWindowID window) {
    if (auto spaces = spacesThroughCriteria(conn_, window))
        return spaces;
    const std::optional<Tree> tree = conn_.tree();
    if (!tree)
        return std::nullopt;
    const View* v = tree->view(window);
    return v ? tree->spacesOf(*v) : std::vector<CGSSpaceID>{};
}

std::optional<std::vector<WindowListing>> SwayWindowSystem::windows(bool withNames) {
    const std::optional<Tree> tree = conn_.tree();
    if (!tree)
        return std::nullopt;
    ProcessNames names;
    std::vector<WindowListing> out;
    out.reserve(tree->views.size());
    for (const View& v : tree->views) {
        WindowListing w;
        w.windowID = v.id;
        w.pid = v.pid;
        w.layer = layerForWindowType(v.windowType);
        // The list leaves out windows under 100 by 100, meant for tiny utility
        // windows. A tiled window's frame is what sway's layout gave it (45 side
        // by side are narrow): its own size tells what kind of window it is.
        const bool tiledToSize = !v.floating && v.ownWidth > 0 && v.ownHeight > 0;
        w.width = tiledToSize ? v.ownWidth : v.frame.width;
        w.height = tiledToSize ? v.ownHeight : v.frame.height;
        w.alpha = 1; // sway does not report a window's opacity
        if (withNames) {
            // As on X11: an X client is named by its class, any other by its process.
            w.ownerName = v.xClass.empty() ? names.of(v.pid) : v.xClass;
            w.title = v.title.value_or(std::string());
            w.appID = v.appId.empty() ? v.xClass : v.appId;
        }
        w.spaceIDs = tree->spacesOf(v);
        out.push_back(std::move(w));
    }
    return out;
}

Result<std::optional<WindowFacts>, Unreachable> SwayWindowSystem::focusedWindow() {
    const std::optional<Tree> tree = conn_.tree();
    if (!tree)
        return Failed{Unreachable{}};
    const View* v = tree->focusedView ? tree->view(*tree->focusedView) : nullptr;
    if (!v)
        return std::optional<WindowFacts>();
    return std::optional<WindowFacts>(factsOf(*v));
}

Result<std::optional<WindowFacts>, Unreachable>
SwayWindowSystem::windowAt(double x, double y, std::chrono::milliseconds timeout) {
    const std::optional<Tree> tree = conn_.tree(timeout);
    if (!tree)
        return Failed{Unreachable{}};
    const View* v = tree->viewAt(x, y);
    if (!v || layerForWindowType(v->windowType) != 0)
        return std::optional<WindowFacts>();
    return std::optional<WindowFacts>(factsOf(*v));
}

Result<std::optional<WindowFacts>, Unreachable> SwayWindowSystem::window(CGWindowID window) {
    const std::optional<Tree> tree = conn_.tree();
    if (!tree)
        return Failed{Unreachable{}};
    const View* v = tree->view(window);
    if (!v)
        return std::optional<WindowFacts>();
    return std::optional<WindowFacts>(factsOf(*v));
}

} // namespace vantorel::sway
