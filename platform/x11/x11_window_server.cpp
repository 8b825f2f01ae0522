#include "platform/x11/x11_window_server.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <unordered_map>

#include "platform/x11/client_pids.h"
#include "platform/x11/desktops.h"

namespace vantorel::x11 {

Connection* sharedConnection() {
    // Never closed: other threads may use it until the very end of the process,
    // also when something calls exit() under them.
    static Connection* const conn = Connection::open().release();
    return conn;
}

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

Connection* X11WindowServer::connection() const { return fixed_ ? fixed_ : sharedConnection(); }

CGSConnectionID X11WindowServer::mainConnectionID() {
    Connection* conn = connection();
    return conn ? xcb_get_file_descriptor(conn->xcb()) : 0;
}

std::optional<Value> X11WindowServer::copyManagedDisplaySpaces(CGSConnectionID) {
    Connection* conn = connection();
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
    Connection* conn = connection();
    if (!conn)
        return 0;
    const std::optional<DesktopState> desktops = readDesktops(*conn, false);
    return desktops && desktops->current ? spaceIDForDesktop(*desktops->current) : 0;
}

std::optional<Value> X11WindowServer::copySpacesForWindows(CGSConnectionID, int,
                                                          const Value& windowIDs) {
    Connection* conn = connection();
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
    xcb_connection_t* c = conn->xcb();
    const Atoms& a = conn->atoms();

    // One round trip: the desktop count and every window's desktop together.
    auto countCookie = getProperty(c, conn->root(), a.NET_NUMBER_OF_DESKTOPS, XCB_ATOM_CARDINAL, 1);
    std::vector<xcb_get_property_cookie_t> cookies;
    for (const Value& id : *windowIDs.list())
        if (id.number())
            cookies.push_back(
                getProperty(c, id.number()->toU32(), a.NET_WM_DESKTOP, XCB_ATOM_CARDINAL, 1));

    Reply<xcb_get_property_reply_t> count(xcb_get_property_reply(c, countCookie, nullptr));
    const uint32_t n = firstCardinal(count.get()).value_or(0);
    Value::List out;
    for (auto cookie : cookies) {
        Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(c, cookie, nullptr));
        if (auto desktop = firstCardinal(r.get()))
            for (uint64_t id : spaceIDsForWindowDesktop(*desktop, n))
                out.emplace_back(id);
    }
    return Value(std::move(out));
}

CGSSpaceType X11WindowServer::spaceGetType(CGSConnectionID, CGSSpaceID) {
    return 0; // EWMH has only ordinary desktops
}

std::optional<std::string> X11WindowServer::spaceCopyName(CGSConnectionID, CGSSpaceID space) {
    Connection* conn = connection();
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

int64_t layerFor(const Atoms& a, const std::vector<uint32_t>& types, bool above) {
    for (uint32_t t : types) {
        if (t == a.NET_WM_WINDOW_TYPE_NORMAL || t == a.NET_WM_WINDOW_TYPE_DIALOG ||
            t == a.NET_WM_WINDOW_TYPE_UTILITY)
            break;
        if (t == a.NET_WM_WINDOW_TYPE_DESKTOP)
            return kDesktopLayer;
        if (t == a.NET_WM_WINDOW_TYPE_DOCK)
            return kDockLayer;
        if (t == a.NET_WM_WINDOW_TYPE_TOOLBAR)
            return kFloatingLayer;
        if (t == a.NET_WM_WINDOW_TYPE_MENU)
            return kMenuLayer;
        if (t == a.NET_WM_WINDOW_TYPE_SPLASH)
            return kSplashLayer;
        if (t == a.NET_WM_WINDOW_TYPE_NOTIFICATION)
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

struct WindowCookies {
    xcb_window_t window;
    xcb_get_geometry_cookie_t geometry;
    xcb_translate_coordinates_cookie_t origin;
    xcb_get_property_cookie_t extents, type, state, opacity, cls, netName, desktop;
};

} // namespace

std::optional<Value> X11WindowServer::copyWindowInfo(uint32_t, CGWindowID) {
    Connection* conn = connection();
    if (!conn)
        return std::nullopt;
    xcb_connection_t* c = conn->xcb();
    const Atoms& a = conn->atoms();

    const DesktopCookies desktopCookies = requestDesktops(*conn, false);
    auto stackingCookie =
        getProperty(c, conn->root(), a.NET_CLIENT_LIST_STACKING, XCB_ATOM_WINDOW, 1u << 20);
    const std::optional<DesktopState> desktopState = collectDesktops(*conn, desktopCookies);
    if (!desktopState) {
        xcb_discard_reply(c, stackingCookie.sequence);
        return std::nullopt;
    }
    Reply<xcb_get_property_reply_t> stacking(xcb_get_property_reply(c, stackingCookie, nullptr));
    std::vector<xcb_window_t> windows = cardinals(stacking.get());
    std::reverse(windows.begin(), windows.end()); // front-most first

    // Every request for every window goes out before the first reply is read.
    std::vector<WindowCookies> cookies;
    cookies.reserve(windows.size());
    for (xcb_window_t w : windows) {
        cookies.push_back({
            w,
            xcb_get_geometry(c, w),
            xcb_translate_coordinates(c, w, conn->root(), 0, 0),
            getProperty(c, w, a.NET_FRAME_EXTENTS, XCB_ATOM_CARDINAL, 4),
            getProperty(c, w, a.NET_WM_WINDOW_TYPE, XCB_ATOM_ATOM, 32),
            getProperty(c, w, a.NET_WM_STATE, XCB_ATOM_ATOM, 32),
            getProperty(c, w, a.NET_WM_WINDOW_OPACITY, XCB_ATOM_CARDINAL, 1),
            getProperty(c, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 256),
            getProperty(c, w, a.NET_WM_NAME, a.UTF8_STRING, 1024),
            getProperty(c, w, a.NET_WM_DESKTOP, XCB_ATOM_CARDINAL, 1),
        });
    }
    const std::unordered_map<uint32_t, int32_t> resPIDs = ownerPIDs(*conn, windows);

    snapshot = DesktopSnapshot{this, std::chrono::steady_clock::now(), desktopState->count, {}};
    // Fallbacks (_NET_WM_PID, WM_NAME) are asked for in a second batch, only
    // for the windows that need them: usually none.
    struct Fallback {
        size_t index;
        xcb_window_t window;
        bool needsPID, needsName;
        xcb_get_property_cookie_t pid, name;
    };
    std::vector<Fallback> fallbacks;
    std::vector<Value::Dict> dicts;
    dicts.reserve(cookies.size());
    for (const WindowCookies& k : cookies) {
        Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, k.geometry, nullptr));
        Reply<xcb_translate_coordinates_reply_t> origin(
            xcb_translate_coordinates_reply(c, k.origin, nullptr));
        Reply<xcb_get_property_reply_t> extents(xcb_get_property_reply(c, k.extents, nullptr));
        Reply<xcb_get_property_reply_t> type(xcb_get_property_reply(c, k.type, nullptr));
        Reply<xcb_get_property_reply_t> state(xcb_get_property_reply(c, k.state, nullptr));
        Reply<xcb_get_property_reply_t> opacity(xcb_get_property_reply(c, k.opacity, nullptr));
        Reply<xcb_get_property_reply_t> cls(xcb_get_property_reply(c, k.cls, nullptr));
        Reply<xcb_get_property_reply_t> netName(xcb_get_property_reply(c, k.netName, nullptr));
        Reply<xcb_get_property_reply_t> desktop(xcb_get_property_reply(c, k.desktop, nullptr));
        if (!geometry || !origin)
            continue; // the window went away meanwhile
        if (auto d = firstCardinal(desktop.get()))
            snapshot.desktops.emplace(k.window, *d);

        const std::vector<uint32_t> states = cardinals(state.get());
        const bool above = std::find(states.begin(), states.end(), a.NET_WM_STATE_ABOVE) !=
                           states.end();
        Value::Dict d;
        d.emplace(cgkey::layer, Value(layerFor(a, cardinals(type.get()), above)));
        d.emplace(cgkey::number, Value(uint64_t{k.window}));
        if (auto it = resPIDs.find(clientBase(*conn, k.window)); it != resPIDs.end())
            d.emplace(cgkey::ownerPID, Value(int64_t{it->second}));

        // The frame rectangle: the client grown by the WM's decorations.
        std::vector<uint32_t> ext = cardinals(extents.get());
        ext.resize(4, 0); // left, right, top, bottom
        const int border = geometry->border_width;
        const double x = double(origin->dst_x) - border - ext[0];
        const double y = double(origin->dst_y) - border - ext[2];
        const double w = double(geometry->width) + 2 * border + ext[0] + ext[1];
        const double h = double(geometry->height) + 2 * border + ext[2] + ext[3];
        d.emplace(cgkey::bounds,
                  Value::Dict{{"X", Value(x)}, {"Y", Value(y)}, {"Width", Value(w)},
                              {"Height", Value(h)}});

        const std::optional<uint32_t> alpha = firstCardinal(opacity.get());
        d.emplace(cgkey::alpha, Value(alpha ? double(*alpha) / 0xFFFFFFFFu : 1.0));

        if (std::string owner = wmClass(bytes(cls.get())); !owner.empty())
            d.emplace(cgkey::ownerName, std::move(owner));
        if (netName && netName->type == a.UTF8_STRING)
            d.emplace(cgkey::name, bytes(netName.get()));

        const bool needsPID = !d.count(cgkey::ownerPID);
        const bool needsName = !d.count(cgkey::name);
        if (needsPID || needsName)
            fallbacks.push_back({dicts.size(), k.window, needsPID, needsName,
                                 needsPID ? getProperty(c, k.window, a.NET_WM_PID,
                                                        XCB_ATOM_CARDINAL, 1)
                                          : xcb_get_property_cookie_t{0},
                                 needsName ? getProperty(c, k.window, XCB_ATOM_WM_NAME,
                                                         XCB_GET_PROPERTY_TYPE_ANY, 1024)
                                           : xcb_get_property_cookie_t{0}});
        dicts.push_back(std::move(d));
    }

    for (const Fallback& f : fallbacks) {
        Value::Dict& d = dicts[f.index];
        if (f.needsPID) {
            Reply<xcb_get_property_reply_t> pid(xcb_get_property_reply(c, f.pid, nullptr));
            if (auto p = firstCardinal(pid.get()))
                d.emplace(cgkey::ownerPID, Value(int64_t{static_cast<int32_t>(*p)}));
        }
        if (f.needsName) {
            Reply<xcb_get_property_reply_t> name(xcb_get_property_reply(c, f.name, nullptr));
            if (name && name->type != XCB_ATOM_NONE)
                d.emplace(cgkey::name, bytes(name.get()));
        }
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
