#include "platform/sway/sway_window_server.h"

#include "platform/sway/criteria_look.h"
#include "platform/sway/process_name.h"

#include <algorithm>
#include <chrono>
#include <unordered_map>

namespace vantorel::sway {

namespace {

// The Spaces of the windows the last window list on this thread named. An
// entry answers once, on the thread that read the list, and only within a
// moment of reading it: anything later asks sway again.
struct SpacesSnapshot {
    const SwayWindowServer* server = nullptr;
    std::chrono::steady_clock::time_point taken;
    std::unordered_map<uint32_t, std::vector<uint64_t>> spaces;
};
thread_local SpacesSnapshot snapshot;
constexpr auto kSnapshotLifetime = std::chrono::milliseconds(100);

std::optional<std::vector<uint64_t>> takeFromSnapshot(const SwayWindowServer* server,
                                                      uint32_t window) {
    if (snapshot.server != server ||
        std::chrono::steady_clock::now() - snapshot.taken > kSnapshotLifetime)
        return std::nullopt;
    auto it = snapshot.spaces.find(window);
    if (it == snapshot.spaces.end())
        return std::nullopt;
    std::vector<uint64_t> spaces = std::move(it->second);
    snapshot.spaces.erase(it);
    return spaces;
}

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

Value idList(const std::vector<uint64_t>& ids) {
    Value::List out;
    for (uint64_t id : ids)
        out.emplace_back(id);
    return Value(std::move(out));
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

Value::Dict windowDict(const View& view, const std::string& ownerName) {
    Value::Dict d;
    d.emplace(cgkey::layer, Value(layerForWindowType(view.windowType)));
    d.emplace(cgkey::number, Value(uint64_t{view.id}));
    d.emplace(cgkey::ownerPID, Value(int64_t{view.pid}));
    d.emplace(cgkey::bounds, Value::Dict{{"X", Value(view.frame.x)},
                                         {"Y", Value(view.frame.y)},
                                         {"Width", Value(view.frame.width)},
                                         {"Height", Value(view.frame.height)}});
    d.emplace(cgkey::alpha, Value(1.0)); // sway does not report a window's opacity
    if (!ownerName.empty())
        d.emplace(cgkey::ownerName, ownerName);
    if (view.title)
        d.emplace(cgkey::name, *view.title);
    return d;
}

CGSConnectionID SwayWindowServer::mainConnectionID() {
    return conn_.descriptor();
}

std::optional<Value> SwayWindowServer::copyManagedDisplaySpaces(CGSConnectionID) {
    // GET_WORKSPACES lists every workspace, output by output in sway's order,
    // with the one each output shows: all the display list needs, in a much
    // smaller answer than the tree.
    const std::optional<std::vector<Workspace>> workspaces = conn_.workspaces();
    if (!workspaces)
        return std::nullopt;
    struct Display {
        std::string name;
        Value::List spaces;
        std::optional<uint64_t> current;
    };
    std::vector<Display> order;
    for (const Workspace& w : *workspaces) {
        auto it = std::find_if(order.begin(), order.end(),
                               [&](const Display& d) { return d.name == w.output; });
        if (it == order.end())
            it = order.insert(order.end(), Display{w.output, {}, std::nullopt});
        it->spaces.push_back(Value::Dict{{"ManagedSpaceID", Value(w.id)}});
        if (w.visible)
            it->current = w.id;
    }
    Value::List displays;
    for (Display& d : order) {
        Value::Dict display{{"Display Identifier", d.name}, {"Spaces", std::move(d.spaces)}};
        if (d.current)
            display.emplace("Current Space", Value::Dict{{"ManagedSpaceID", Value(*d.current)}});
        displays.emplace_back(std::move(display));
    }
    return Value(std::move(displays));
}

CGSSpaceID SwayWindowServer::getActiveSpace(CGSConnectionID) {
    const std::optional<std::vector<Workspace>> workspaces = conn_.workspaces();
    if (!workspaces)
        return 0;
    for (const Workspace& w : *workspaces)
        if (w.focused)
            return w.id;
    return 0;
}

std::optional<Value> SwayWindowServer::copySpacesForWindows(CGSConnectionID, int,
                                                            const Value& windowIDs) {
    if (!windowIDs.list())
        return std::nullopt;
    const Value::List& ids = *windowIDs.list();
    if (ids.size() == 1 && ids[0].number()) {
        const uint32_t window = ids[0].number()->toU32();
        if (auto spaces = takeFromSnapshot(this, window))
            return idList(*spaces);
        if (auto spaces = spacesThroughCriteria(conn_, window))
            return idList(*spaces);
    }
    const std::optional<Tree> tree = conn_.tree();
    if (!tree)
        return std::nullopt;
    std::vector<uint64_t> out;
    for (const Value& id : ids)
        if (id.number())
            if (const View* v = tree->view(id.number()->toU32()))
                for (uint64_t s : tree->spacesOf(*v))
                    out.push_back(s);
    return idList(out);
}

CGSSpaceType SwayWindowServer::spaceGetType(CGSConnectionID, CGSSpaceID) {
    return 0; // a fullscreen window stays on its workspace: no fullscreen Spaces
}

std::optional<std::string> SwayWindowServer::spaceCopyName(CGSConnectionID, CGSSpaceID space) {
    const std::optional<std::vector<Workspace>> workspaces = conn_.workspaces();
    if (!workspaces)
        return std::nullopt;
    for (const Workspace& w : *workspaces)
        if (w.id == space)
            return w.name;
    return std::nullopt;
}

std::optional<Value> SwayWindowServer::copyWindowInfo(uint32_t, CGWindowID) {
    const std::optional<Tree> tree = conn_.tree();
    if (!tree)
        return std::nullopt;
    snapshot = SpacesSnapshot{this, {}, {}};
    ProcessNames names;
    Value::List out;
    out.reserve(tree->views.size());
    for (const View& v : tree->views) {
        // As on X11: an X client is named by its class, any other by its process.
        std::string owner = v.xClass.empty() ? names.of(v.pid) : v.xClass;
        out.emplace_back(windowDict(v, owner));
        snapshot.spaces.emplace(v.id, tree->spacesOf(v));
    }
    snapshot.taken = std::chrono::steady_clock::now();
    return Value(std::move(out));
}

} // namespace vantorel::sway
