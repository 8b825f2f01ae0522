#include "platform/x11/x11_window_server.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <unordered_map>

#include "platform/x11/client_pids.h"
#include "platform/x11/desktops.h"

namespace vantorel::x11 {

namespace {

// The desktops of the windows the last window list on this thread named, read
// in the same round trip as the list. Enumerating windows asks for each
// window's Spaces right after reading the list; answering those from here
// saves one round trip per window. An entry answers once, on the thread that
// read the list, and only within a moment of reading it: anything later asks
// the X server again.
struct DesktopSnapshot {
    const X11WindowServer* server = nullptr;
    std::chrono::steady_clock::time_point taken;
    uint32_t desktopCount = 0;
    std::unordered_map<xcb_window_t, uint32_t> desktops;
};
thread_local DesktopSnapshot snapshot;
constexpr auto kSnapshotLifetime = std::chrono::milliseconds(100);

std::optional<uint32_t> takeFromSnapshot(const X11WindowServer* server, xcb_window_t window) {
    if (snapshot.server != server ||
        std::chrono::steady_clock::now() - snapshot.taken > kSnapshotLifetime)
        return std::nullopt;
    auto it = snapshot.desktops.find(window);
    if (it == snapshot.desktops.end())
        return std::nullopt;
    const uint32_t desktop = it->second;
    snapshot.desktops.erase(it);
    return desktop;
}

} // namespace

CGSConnectionID X11WindowServer::mainConnectionID() {
    Connection* conn = conn_.get();
    return conn ? xcb_get_file_descriptor(conn->xcb()) : 0;
}

std::optional<Value> X11WindowServer::copyManagedDisplaySpaces(CGSConnectionID) {
    Connection* conn = conn_.get();
    if (!conn)
        return std::nullopt;
    const std::optional<DesktopState> desktops = readDesktops(*conn, false);
    if (!desktops)
        return std::nullopt;

    Value::List spaces;
    for (uint32_t i = 0; i < desktops->count; ++i)
        spaces.push_back(Value::Dict{{"ManagedSpaceID", Value(spaceIDForDesktop(i))}});
    Value::Dict display{{"Display Identifier", conn->screenIdentifier()},
                        {"Spaces", std::move(spaces)}};
    if (desktops->current)
        display.emplace("Current Space",
                        Value::Dict{{"ManagedSpaceID", Value(spaceIDForDesktop(*desktops->current))}});
    return Value(Value::List{Value(std::move(display))});
}

CGSSpaceID X11WindowServer::getActiveSpace(CGSConnectionID) {
    Connection* conn = conn_.get();
    if (!conn)
        return 0;
    const std::optional<DesktopState> desktops = readDesktops(*conn, false);
    return desktops && desktops->current ? spaceIDForDesktop(*desktops->current) : 0;
}

std::optional<Value> X11WindowServer::copySpacesForWindows(CGSConnectionID, int,
                                                          const Value& windowIDs) {
    Connection* conn = conn_.get();
    if (!conn || !windowIDs.list())
        return std::nullopt;
    const Value::List& ids = *windowIDs.list();
    if (ids.size() == 1 && ids[0].number())
        if (auto desktop = takeFromSnapshot(this, ids[0].number()->toU32())) {
            Value::List out;
            for (uint64_t id : spaceIDsForWindowDesktop(*desktop, snapshot.desktopCount))
                out.emplace_back(id);
            return Value(std::move(out));
        }
    conn->intern({Atom::NET_NUMBER_OF_DESKTOPS, Atom::NET_WM_DESKTOP});
    const xcb_atom_t wmDesktop = conn->atom(Atom::NET_WM_DESKTOP);

    // One round trip: the desktop count and every window's desktop together.
    Cardinal count = conn->requestCardinal(conn->root(), conn->atom(Atom::NET_NUMBER_OF_DESKTOPS));
    std::vector<Cardinal> desktops;
    for (const Value& id : ids)
        if (id.number())
            desktops.push_back(conn->requestCardinal(id.number()->toU32(), wmDesktop));

    const uint32_t n = boundedDesktopCount(count.get()).value_or(0);
    Value::List out;
    for (Cardinal& desktop : desktops)
        if (auto d = desktop.get())
            for (uint64_t id : spaceIDsForWindowDesktop(*d, n))
                out.emplace_back(id);
    return Value(std::move(out));
}

CGSSpaceType X11WindowServer::spaceGetType(CGSConnectionID, CGSSpaceID) {
    return 0; // EWMH has only ordinary desktops
}

std::optional<std::string> X11WindowServer::spaceCopyName(CGSConnectionID, CGSSpaceID space) {
    Connection* conn = conn_.get();
    const std::optional<uint32_t> index = desktopForSpaceID(space);
    if (!conn || !index)
        return std::nullopt;
    const std::optional<DesktopState> desktops = readDesktops(*conn, true);
    if (!desktops || *index >= desktops->count || *index >= desktops->names.size())
        return std::nullopt;
    return desktops->names[*index];
}

namespace {

// Window levels for the non-normal window types, after the usual stacking bands.
constexpr int64_t kDesktopLayer = -2147483623;
constexpr int64_t kFloatingLayer = 3;
constexpr int64_t kDockLayer = 20;
constexpr int64_t kNotificationLayer = 23;
constexpr int64_t kMenuLayer = 24;
constexpr int64_t kSplashLayer = 8;

int64_t layerFor(const Connection& conn, const std::vector<uint32_t>& types, bool above) {
    for (uint32_t t : types) {
        if (t == conn.atom(Atom::NET_WM_WINDOW_TYPE_NORMAL) ||
            t == conn.atom(Atom::NET_WM_WINDOW_TYPE_DIALOG) ||
            t == conn.atom(Atom::NET_WM_WINDOW_TYPE_UTILITY))
            break;
        if (t == conn.atom(Atom::NET_WM_WINDOW_TYPE_DESKTOP))
            return kDesktopLayer;
        if (t == conn.atom(Atom::NET_WM_WINDOW_TYPE_DOCK))
            return kDockLayer;
        if (t == conn.atom(Atom::NET_WM_WINDOW_TYPE_TOOLBAR))
            return kFloatingLayer;
        if (t == conn.atom(Atom::NET_WM_WINDOW_TYPE_MENU))
            return kMenuLayer;
        if (t == conn.atom(Atom::NET_WM_WINDOW_TYPE_SPLASH))
            return kSplashLayer;
        if (t == conn.atom(Atom::NET_WM_WINDOW_TYPE_NOTIFICATION))
            return kNotificationLayer;
    }
    return above ? kFloatingLayer : 0;
}

std::string processName(int32_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// The class part of WM_CLASS: the second of its two NUL-terminated strings.
std::string wmClass(const std::string& raw) {
    const size_t nul = raw.find('\0');
    if (nul == std::string::npos)
        return {};
    std::string cls = raw.substr(nul + 1);
    if (const size_t end = cls.find('\0'); end != std::string::npos)
        cls.resize(end);
    return cls;
}

// Bounds of the per-window properties: a handful of values each.
constexpr uint32_t kMaxExtents = 4;
constexpr uint32_t kMaxAtomList = 64;
constexpr uint32_t kMaxClassBytes = 1024;

struct WindowRequests {
    xcb_window_t window;
    xcb_get_geometry_cookie_t geometry;
    xcb_translate_coordinates_cookie_t origin;
    Cardinals extents, type, state;
    Cardinal opacity, desktop;
    Text cls, netName;
};

} // namespace

std::optional<Value> X11WindowServer::copyWindowInfo(uint32_t, CGWindowID) {
    Connection* conn = conn_.get();
    if (!conn)
        return std::nullopt;
    xcb_connection_t* c = conn->xcb();
    // Every atom the list reads, the window types included, in one round trip.
    conn->intern({Atom::NET_SUPPORTING_WM_CHECK, Atom::NET_NUMBER_OF_DESKTOPS,
                  Atom::NET_CURRENT_DESKTOP, Atom::NET_CLIENT_LIST_STACKING, Atom::NET_WM_DESKTOP,
                  Atom::NET_WM_NAME, Atom::NET_WM_PID, Atom::NET_WM_STATE,
                  Atom::NET_WM_STATE_ABOVE, Atom::NET_WM_WINDOW_TYPE,
                  Atom::NET_WM_WINDOW_TYPE_NORMAL, Atom::NET_WM_WINDOW_TYPE_DIALOG,
                  Atom::NET_WM_WINDOW_TYPE_UTILITY, Atom::NET_WM_WINDOW_TYPE_DESKTOP,
                  Atom::NET_WM_WINDOW_TYPE_DOCK, Atom::NET_WM_WINDOW_TYPE_TOOLBAR,
                  Atom::NET_WM_WINDOW_TYPE_MENU, Atom::NET_WM_WINDOW_TYPE_SPLASH,
                  Atom::NET_WM_WINDOW_TYPE_NOTIFICATION, Atom::NET_WM_WINDOW_OPACITY,
                  Atom::NET_FRAME_EXTENTS, Atom::UTF8_STRING});

    DesktopRequest desktopRequest(*conn, false);
    Cardinals stacking = conn->requestCardinals(
        conn->root(), conn->atom(Atom::NET_CLIENT_LIST_STACKING), XCB_ATOM_WINDOW, kMaxClientWindows);
    const std::optional<DesktopState> desktopState = desktopRequest.collect();
    if (!desktopState)
        return std::nullopt;
    std::vector<xcb_window_t> windows = stacking.get().value_or(std::vector<xcb_window_t>{});
    std::reverse(windows.begin(), windows.end()); // front-most first

    // Every request for every window goes out before the first reply is read.
    std::vector<WindowRequests> requests;
    requests.reserve(windows.size());
    for (xcb_window_t w : windows) {
        requests.push_back({
            w,
            xcb_get_geometry(c, w),
            xcb_translate_coordinates(c, w, conn->root(), 0, 0),
            conn->requestCardinals(w, conn->atom(Atom::NET_FRAME_EXTENTS), XCB_ATOM_CARDINAL,
                                   kMaxExtents),
            conn->requestCardinals(w, conn->atom(Atom::NET_WM_WINDOW_TYPE), XCB_ATOM_ATOM,
                                   kMaxAtomList),
            conn->requestCardinals(w, conn->atom(Atom::NET_WM_STATE), XCB_ATOM_ATOM, kMaxAtomList),
            conn->requestCardinal(w, conn->atom(Atom::NET_WM_WINDOW_OPACITY)),
            conn->requestCardinal(w, conn->atom(Atom::NET_WM_DESKTOP)),
            conn->requestText(w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, kMaxClassBytes),
            conn->requestTitle(w, conn->atom(Atom::NET_WM_NAME), conn->atom(Atom::UTF8_STRING)),
        });
    }
    const std::unordered_map<uint32_t, int32_t> resPIDs = ownerPIDs(*conn, windows);

    snapshot = DesktopSnapshot{this, std::chrono::steady_clock::now(), desktopState->count, {}};
    // Fallbacks (_NET_WM_PID, WM_NAME) are asked for in a second batch, only
    // for the windows that need them: usually none.
    struct Fallback {
        size_t index;
        Cardinal pid;
        Text name;
    };
    std::vector<Fallback> fallbacks;
    std::vector<Value::Dict> dicts;
    dicts.reserve(requests.size());
    for (WindowRequests& k : requests) {
        Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, k.geometry, nullptr));
        Reply<xcb_translate_coordinates_reply_t> origin(
            xcb_translate_coordinates_reply(c, k.origin, nullptr));
        std::optional<std::vector<uint32_t>> extents = k.extents.get();
        const std::optional<std::vector<uint32_t>> types = k.type.get();
        const std::optional<std::vector<uint32_t>> states = k.state.get();
        const std::optional<uint32_t> alpha = k.opacity.get();
        const std::optional<uint32_t> desktop = k.desktop.get();
        const std::optional<std::string> cls = k.cls.get();
        std::optional<std::string> netName = k.netName.get();
        if (!geometry || !origin)
            continue; // the window went away meanwhile
        if (desktop)
            snapshot.desktops.emplace(k.window, *desktop);

        const bool above = states && std::find(states->begin(), states->end(),
                                                conn->atom(Atom::NET_WM_STATE_ABOVE)) !=
                                         states->end();
        Value::Dict d;
        d.emplace(cgkey::layer, Value(layerFor(*conn, types.value_or(std::vector<uint32_t>{}),
                                               above)));
        d.emplace(cgkey::number, Value(uint64_t{k.window}));
        if (auto it = resPIDs.find(clientBase(*conn, k.window)); it != resPIDs.end())
            d.emplace(cgkey::ownerPID, Value(int64_t{it->second}));

        // The frame rectangle: the client grown by the WM's decorations.
        std::vector<uint32_t> ext = extents ? std::move(*extents) : std::vector<uint32_t>{};
        ext.resize(4, 0); // left, right, top, bottom
        const int border = geometry->border_width;
        const double x = double(origin->dst_x) - border - ext[0];
        const double y = double(origin->dst_y) - border - ext[2];
        const double w = double(geometry->width) + 2 * border + ext[0] + ext[1];
        const double h = double(geometry->height) + 2 * border + ext[2] + ext[3];
        d.emplace(cgkey::bounds,
                  Value::Dict{{"X", Value(x)}, {"Y", Value(y)}, {"Width", Value(w)},
                              {"Height", Value(h)}});

        d.emplace(cgkey::alpha, Value(alpha ? double(*alpha) / 0xFFFFFFFFu : 1.0));

        if (std::string owner = wmClass(cls.value_or(std::string())); !owner.empty())
            d.emplace(cgkey::ownerName, std::move(owner));
        if (netName)
            d.emplace(cgkey::name, std::move(*netName));

        const bool needsPID = !d.count(cgkey::ownerPID);
        const bool needsName = !d.count(cgkey::name);
        if (needsPID || needsName)
            fallbacks.push_back(
                {dicts.size(),
                 needsPID ? conn->requestCardinal(k.window, conn->atom(Atom::NET_WM_PID))
                          : Cardinal{},
                 needsName ? conn->requestTitle(k.window, XCB_ATOM_WM_NAME,
                                                XCB_GET_PROPERTY_TYPE_ANY)
                           : Text{}});
        dicts.push_back(std::move(d));
    }

    for (Fallback& f : fallbacks) {
        Value::Dict& d = dicts[f.index];
        if (auto p = f.pid.get())
            d.emplace(cgkey::ownerPID, Value(int64_t{static_cast<int32_t>(*p)}));
        if (auto name = f.name.get())
            d.emplace(cgkey::name, std::move(*name));
    }
    // Without WM_CLASS, the owner is named after its process.
    std::unordered_map<int32_t, std::string> processNames;
    Value::List out;
    out.reserve(dicts.size());
    for (Value::Dict& d : dicts) {
        if (!d.count(cgkey::ownerName))
            if (auto pid = d.find(cgkey::ownerPID); pid != d.end()) {
                const int32_t owner = pid->second.number()->toI32();
                auto [it, fresh] = processNames.try_emplace(owner);
                if (fresh)
                    it->second = processName(owner);
                if (!it->second.empty())
                    d.emplace(cgkey::ownerName, it->second);
            }
        out.emplace_back(std::move(d));
    }
    snapshot.taken = std::chrono::steady_clock::now();
    return Value(std::move(out));
}

} // namespace vantorel::x11
