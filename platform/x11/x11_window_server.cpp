#include "platform/x11/x11_window_server.h"

#include "platform/x11/client_pids.h"
#include "platform/x11/desktops.h"
#include "platform/x11/window_layer.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>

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

// The current desktop as the last list of displays on this thread read it: a
// refresh asks for the active Space right after the displays, and both then
// come from the same moment in one round trip. Answers once, within a moment.
struct CurrentDesktopSnapshot {
    const X11WindowServer* server = nullptr;
    std::chrono::steady_clock::time_point taken;
    std::optional<uint32_t> current;
};
thread_local CurrentDesktopSnapshot currentDesktop;

} // namespace

CGSConnectionID X11WindowServer::mainConnectionID() {
    Connection* conn = conn_.get();
    return conn ? xcb_get_file_descriptor(conn->xcb()) : 0;
}

std::optional<Value> X11WindowServer::copyManagedDisplaySpaces(CGSConnectionID) {
    Connection* conn = conn_.get();
    if (!conn)
        return std::nullopt;
    currentDesktop = {};
    const std::optional<DesktopState> desktops = readDesktops(*conn, false);
    if (!desktops)
        return std::nullopt;
    currentDesktop = {this, std::chrono::steady_clock::now(), desktops->current};

    Value::List spaces;
    for (uint32_t i = 0; i < desktops->count; ++i)
        spaces.push_back(Value::Dict{{"ManagedSpaceID", Value(spaceIDForDesktop(i))}});
    Value::Dict display{{"Display Identifier", conn->screenIdentifier()},
                        {"Spaces", std::move(spaces)}};
    if (desktops->current)
        display.emplace(
            "Current Space",
            Value::Dict{{"ManagedSpaceID", Value(spaceIDForDesktop(*desktops->current))}});
    return Value(Value::List{Value(std::move(display))});
}

CGSSpaceID X11WindowServer::getActiveSpace(CGSConnectionID) {
    Connection* conn = conn_.get();
    if (!conn)
        return 0;
    if (currentDesktop.server == this &&
        std::chrono::steady_clock::now() - currentDesktop.taken <= kSnapshotLifetime) {
        const std::optional<uint32_t> current = std::exchange(currentDesktop, {}).current;
        return current ? spaceIDForDesktop(*current) : 0;
    }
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
constexpr uint32_t kMaxClassBytes = 1024;

// What both lists ask of every window: what choosing it takes (its size,
// layer, opacity and desktop) and, with names, its class and title.
struct CommonRequests {
    xcb_get_geometry_cookie_t geometry;
    LayerRequest layer;
    Cardinal opacity, desktop;
    Text cls, netName;
};

struct CommonReplies {
    Reply<xcb_get_geometry_reply_t> geometry; // none when the window went away meanwhile
    std::optional<std::vector<uint32_t>> types, states;
    std::optional<uint32_t> alpha, desktop;
    std::optional<std::string> cls, netName;
};

CommonRequests requestCommon(const Connection& conn, xcb_window_t w, bool withNames) {
    return {
        xcb_get_geometry(conn.xcb(), w),
        requestLayer(conn, w),
        conn.requestCardinal(w, conn.atom(Atom::NET_WM_WINDOW_OPACITY)),
        conn.requestCardinal(w, conn.atom(Atom::NET_WM_DESKTOP)),
        withNames ? conn.requestText(w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, kMaxClassBytes)
                  : Text{},
        withNames ? conn.requestTitle(w, conn.atom(Atom::NET_WM_NAME), conn.atom(Atom::UTF8_STRING))
                  : Text{},
    };
}

// Reads every reply, also when the window went away.
CommonReplies collectCommon(const Connection& conn, CommonRequests& k) {
    CommonReplies r;
    r.geometry.reset(xcb_get_geometry_reply(conn.xcb(), k.geometry, nullptr));
    r.types = k.layer.types.get();
    r.states = k.layer.states.get();
    r.alpha = k.opacity.get();
    r.desktop = k.desktop.get();
    r.cls = k.cls.get();
    r.netName = k.netName.get();
    return r;
}

struct WindowRequests {
    xcb_window_t window;
    CommonRequests common;
    xcb_translate_coordinates_cookie_t origin;
    Cardinals extents;
};

// The second batch, for a window whose first answers lacked them.
struct Fallback {
    size_t index; // in the list of entries
    Cardinal pid;
    Text name;
};

// Every atom the list reads, the window types included, in one round trip.
void internWindowListAtoms(const Connection& conn) {
    conn.intern({Atom::NET_SUPPORTING_WM_CHECK,
                 Atom::NET_NUMBER_OF_DESKTOPS,
                 Atom::NET_CURRENT_DESKTOP,
                 Atom::NET_CLIENT_LIST_STACKING,
                 Atom::NET_WM_DESKTOP,
                 Atom::NET_WM_NAME,
                 Atom::NET_WM_PID,
                 Atom::NET_WM_STATE,
                 Atom::NET_WM_STATE_ABOVE,
                 Atom::NET_WM_WINDOW_TYPE,
                 Atom::NET_WM_WINDOW_TYPE_NORMAL,
                 Atom::NET_WM_WINDOW_TYPE_DIALOG,
                 Atom::NET_WM_WINDOW_TYPE_UTILITY,
                 Atom::NET_WM_WINDOW_TYPE_DESKTOP,
                 Atom::NET_WM_WINDOW_TYPE_DOCK,
                 Atom::NET_WM_WINDOW_TYPE_TOOLBAR,
                 Atom::NET_WM_WINDOW_TYPE_MENU,
                 Atom::NET_WM_WINDOW_TYPE_SPLASH,
                 Atom::NET_WM_WINDOW_TYPE_NOTIFICATION,
                 Atom::NET_WM_WINDOW_OPACITY,
                 Atom::NET_FRAME_EXTENTS,
                 Atom::UTF8_STRING});
}

struct Stacking {
    uint32_t desktopCount = 0;
    std::vector<xcb_window_t> windows; // front-most first
};

// The managed windows in stacking order, with the desktops, in one round
// trip; empty without an EWMH window manager.
std::optional<Stacking> readStacking(const Connection& conn) {
    DesktopRequest desktopRequest(conn, false);
    Cardinals stacking = conn.requestCardinals(
        conn.root(), conn.atom(Atom::NET_CLIENT_LIST_STACKING), XCB_ATOM_WINDOW, kMaxClientWindows);
    const std::optional<DesktopState> desktops = desktopRequest.collect();
    if (!desktops)
        return std::nullopt;
    Stacking out{desktops->count, stacking.get().value_or(std::vector<xcb_window_t>{})};
    std::reverse(out.windows.begin(), out.windows.end());
    return out;
}

// Every request for every window goes out before the first reply is read.
// Without names, neither WM_CLASS nor the title is asked for.
std::vector<WindowRequests> requestWindowProperties(const Connection& conn,
                                                    const std::vector<xcb_window_t>& windows,
                                                    bool withNames) {
    xcb_connection_t* c = conn.xcb();
    std::vector<WindowRequests> requests;
    requests.reserve(windows.size());
    for (xcb_window_t w : windows) {
        requests.push_back({
            w,
            requestCommon(conn, w, withNames),
            // Only the size counts a window in: its place is not read.
            withNames ? xcb_translate_coordinates(c, w, conn.root(), 0, 0)
                      : xcb_translate_coordinates_cookie_t{0},
            conn.requestCardinals(w, conn.atom(Atom::NET_FRAME_EXTENTS), XCB_ATOM_CARDINAL,
                                  kMaxExtents),
        });
    }
    return requests;
}

// The frame rectangle: the client grown by the WM's decorations.
// Without `origin`, the size alone.
Value::Dict frameBounds(const xcb_get_geometry_reply_t& geometry,
                        const xcb_translate_coordinates_reply_t* origin,
                        std::vector<uint32_t> extents) {
    extents.resize(4, 0); // left, right, top, bottom
    const int border = geometry.border_width;
    const double w = double(geometry.width) + 2 * border + extents[0] + extents[1];
    const double h = double(geometry.height) + 2 * border + extents[2] + extents[3];
    Value::Dict bounds{{"Width", Value(w)}, {"Height", Value(h)}};
    if (origin) {
        bounds.emplace("X", Value(double(origin->dst_x) - border - extents[0]));
        bounds.emplace("Y", Value(double(origin->dst_y) - border - extents[2]));
    }
    return bounds;
}

// One window's entry from the first batch's replies; empty when the window
// went away meanwhile. Its desktop goes to the snapshot.
std::optional<Value::Dict> windowEntry(const Connection& conn, WindowRequests& k,
                                       const std::unordered_map<uint32_t, int32_t>& resPIDs) {
    xcb_connection_t* c = conn.xcb();
    CommonReplies r = collectCommon(conn, k.common);
    Reply<xcb_translate_coordinates_reply_t> origin(
        k.origin.sequence ? xcb_translate_coordinates_reply(c, k.origin, nullptr) : nullptr);
    std::optional<std::vector<uint32_t>> extents = k.extents.get();
    if (!r.geometry || (k.origin.sequence && !origin))
        return std::nullopt;
    if (r.desktop)
        snapshot.desktops.emplace(k.window, *r.desktop);

    Value::Dict d;
    d.emplace(cgkey::layer, Value(layerFor(conn, r.types, r.states)));
    d.emplace(cgkey::number, Value(uint64_t{k.window}));
    if (auto it = resPIDs.find(clientBase(conn, k.window)); it != resPIDs.end())
        d.emplace(cgkey::ownerPID, Value(int64_t{it->second}));
    d.emplace(cgkey::bounds,
              frameBounds(*r.geometry, origin.get(), extents.value_or(std::vector<uint32_t>{})));
    d.emplace(cgkey::alpha, Value(r.alpha ? double(*r.alpha) / 0xFFFFFFFFu : 1.0));
    if (std::string owner = wmClass(r.cls.value_or(std::string())); !owner.empty())
        d.emplace(cgkey::ownerName, std::move(owner));
    if (r.netName)
        d.emplace(cgkey::name, std::move(*r.netName));
    return d;
}

// _NET_WM_PID and WM_NAME for an entry without a process or a name: usually none.
std::optional<Fallback> requestFallback(const Connection& conn, xcb_window_t window,
                                        const Value::Dict& d, size_t index, bool withNames) {
    const bool needsPID = !d.count(cgkey::ownerPID);
    const bool needsName = withNames && !d.count(cgkey::name);
    if (!needsPID && !needsName)
        return std::nullopt;
    return Fallback{
        index, needsPID ? conn.requestCardinal(window, conn.atom(Atom::NET_WM_PID)) : Cardinal{},
        needsName ? conn.requestTitle(window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY)
                  : Text{}};
}

void applyFallbacks(std::vector<Fallback>& fallbacks, std::vector<Value::Dict>& dicts) {
    for (Fallback& f : fallbacks) {
        Value::Dict& d = dicts[f.index];
        if (auto p = f.pid.get())
            d.emplace(cgkey::ownerPID, Value(int64_t{static_cast<int32_t>(*p)}));
        if (auto name = f.name.get())
            d.emplace(cgkey::name, std::move(*name));
    }
}

// Without WM_CLASS, the owner is named after its process (each read once).
void nameOwnersAfterProcesses(std::vector<Value::Dict>& dicts) {
    std::unordered_map<int32_t, std::string> processNames;
    for (Value::Dict& d : dicts) {
        if (d.count(cgkey::ownerName))
            continue;
        const auto pid = d.find(cgkey::ownerPID);
        if (pid == d.end())
            continue;
        const int32_t owner = pid->second.number()->toI32();
        auto [it, fresh] = processNames.try_emplace(owner);
        if (fresh)
            it->second = processName(owner);
        if (!it->second.empty())
            d.emplace(cgkey::ownerName, it->second);
    }
}

} // namespace

std::optional<Value> X11WindowServer::copyWindowInfo(uint32_t options, CGWindowID) {
    const bool withNames = !(options & kWindowListWithoutNames);
    Connection* conn = conn_.get();
    if (!conn)
        return std::nullopt;
    internWindowListAtoms(*conn);
    const std::optional<Stacking> stacking = readStacking(*conn);
    if (!stacking)
        return std::nullopt;
    // Every request out before the first reply is read.
    std::vector<WindowRequests> requests =
        requestWindowProperties(*conn, stacking->windows, withNames);
    const std::unordered_map<uint32_t, int32_t> resPIDs = ownerPIDs(*conn, stacking->windows);

    snapshot = DesktopSnapshot{this, std::chrono::steady_clock::now(), stacking->desktopCount, {}};
    std::vector<Fallback> fallbacks;
    std::vector<Value::Dict> dicts;
    dicts.reserve(requests.size());
    for (WindowRequests& k : requests) {
        std::optional<Value::Dict> d = windowEntry(*conn, k, resPIDs);
        if (!d)
            continue;
        if (std::optional<Fallback> f =
                requestFallback(*conn, k.window, *d, dicts.size(), withNames))
            fallbacks.push_back(std::move(*f));
        dicts.push_back(std::move(*d));
    }
    applyFallbacks(fallbacks, dicts);
    if (withNames)
        nameOwnersAfterProcesses(dicts);

    Value::List out;
    out.reserve(dicts.size());
    for (Value::Dict& d : dicts)
        out.emplace_back(std::move(d));
    snapshot.taken = std::chrono::steady_clock::now();
    return Value(std::move(out));
}

} // namespace vantorel::x11

namespace vantorel::x11 {

namespace {

// The first batch of the lean list: what the choice of windows and their
// names take, without the position.
struct ListingRequests {
    xcb_window_t window;
    CommonRequests common;
};

// The second batch, for the few windows whose first answers left it open.
struct ListingFollowUp {
    size_t index; // in the listings
    Cardinals extents;
    Cardinal pid;
    Text name;
};

// The lean list's requests, all out before the first reply is read. Read
// once; a list never read is read and dropped, so no reply is left behind.
class PendingListing {
  public:
    PendingListing(Connection& conn, Stacking stacking, bool withNames)
        : conn_(conn), stacking_(std::move(stacking)), withNames_(withNames) {
        xcb_connection_t* c = conn.xcb();
        requests_.reserve(stacking_.windows.size());
        for (xcb_window_t w : stacking_.windows)
            requests_.push_back({w, requestCommon(conn, w, withNames)});
        pids_ = OwnerPIDsRequest(conn, stacking_.windows);
        xcb_flush(c);
    }
    PendingListing(const PendingListing&) = delete;
    PendingListing& operator=(const PendingListing&) = delete;
    ~PendingListing() {
        if (!read_)
            collect();
    }

    std::vector<WindowListing> collect();

  private:
    Connection& conn_;
    Stacking stacking_;
    bool withNames_;
    std::vector<ListingRequests> requests_;
    OwnerPIDsRequest pids_;
    bool read_ = false;
};

std::vector<WindowListing> PendingListing::collect() {
    if (std::exchange(read_, true))
        return {};
    const std::unordered_map<uint32_t, int32_t> resPIDs = pids_.collect();

    std::vector<WindowListing> out;
    out.reserve(requests_.size());
    std::vector<ListingFollowUp> followUps;
    for (ListingRequests& k : requests_) {
        CommonReplies r = collectCommon(conn_, k.common);
        if (!r.geometry)
            continue; // gone meanwhile
        WindowListing w;
        w.windowID = k.window;
        w.layer = layerFor(conn_, r.types, r.states);
        if (auto it = resPIDs.find(clientBase(conn_, k.window)); it != resPIDs.end())
            w.pid = it->second;
        const int border = 2 * r.geometry->border_width;
        w.width = double(r.geometry->width) + border;
        w.height = double(r.geometry->height) + border;
        w.alpha = r.alpha ? double(*r.alpha) / 0xFFFFFFFFu : 1.0;
        w.ownerName = wmClass(r.cls.value_or(std::string()));
        if (r.netName)
            w.title = std::move(*r.netName);
        if (r.desktop)
            for (uint64_t id : spaceIDsForWindowDesktop(*r.desktop, stacking_.desktopCount))
                w.spaceIDs.push_back(id);
        // Decorations only matter to a window too small without them.
        const bool needsExtents = w.width < 100 || w.height < 100;
        const bool needsPID = !w.pid;
        const bool needsName = withNames_ && !r.netName;
        if (needsExtents || needsPID || needsName)
            followUps.push_back(
                {out.size(),
                 needsExtents
                     ? conn_.requestCardinals(k.window, conn_.atom(Atom::NET_FRAME_EXTENTS),
                                              XCB_ATOM_CARDINAL, kMaxExtents)
                     : Cardinals{},
                 needsPID ? conn_.requestCardinal(k.window, conn_.atom(Atom::NET_WM_PID))
                          : Cardinal{},
                 needsName
                     ? conn_.requestTitle(k.window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY)
                     : Text{}});
        out.push_back(std::move(w));
    }
    for (ListingFollowUp& f : followUps) {
        WindowListing& w = out[f.index];
        if (std::optional<std::vector<uint32_t>> extents = f.extents.get()) {
            extents->resize(4, 0); // left, right, top, bottom
            w.width += double((*extents)[0]) + (*extents)[1];
            w.height += double((*extents)[2]) + (*extents)[3];
        }
        if (auto p = f.pid.get())
            w.pid = static_cast<int32_t>(*p);
        if (auto name = f.name.get())
            w.title = std::move(*name);
    }
    if (withNames_) {
        // Without WM_CLASS, the owner is named after its process (each read once).
        std::unordered_map<int32_t, std::string> processNames;
        for (WindowListing& w : out) {
            if (!w.ownerName.empty() || !w.pid)
                continue;
            auto [it, fresh] = processNames.try_emplace(*w.pid);
            if (fresh)
                it->second = processName(*w.pid);
            w.ownerName = it->second;
        }
    }
    return out;
}

} // namespace

std::function<std::optional<std::vector<WindowListing>>()>
X11WindowServer::requestWindowListing(bool withNames) {
    using Listing = std::optional<std::vector<WindowListing>>;
    Connection* conn = conn_.get();
    if (!conn)
        return [] { return Listing(std::vector<WindowListing>{}); };
    internWindowListAtoms(*conn);
    std::optional<Stacking> stacking = readStacking(*conn);
    if (!stacking)
        return [] { return Listing(std::vector<WindowListing>{}); };
    auto pending = std::make_shared<PendingListing>(*conn, std::move(*stacking), withNames);
    return [pending]() -> Listing { return pending->collect(); };
}

std::optional<std::vector<WindowListing>> X11WindowServer::listWindows(bool withNames) {
    return requestWindowListing(withNames)();
}

std::optional<std::vector<CGWindowID>> X11WindowServer::windowOrder() {
    Connection* conn = conn_.get();
    if (!conn)
        return std::nullopt;
    internWindowListAtoms(*conn);
    std::optional<Stacking> stacking = readStacking(*conn);
    if (!stacking)
        return std::nullopt;
    return std::vector<CGWindowID>(stacking->windows.begin(), stacking->windows.end());
}

std::optional<std::vector<WindowListing>>
X11WindowServer::listWindowsAmong(const std::vector<CGWindowID>& windows, bool withNames) {
    Connection* conn = conn_.get();
    if (!conn)
        return std::vector<WindowListing>{};
    internWindowListAtoms(*conn);
    std::optional<Stacking> stacking = readStacking(*conn);
    if (!stacking)
        return std::vector<WindowListing>{};
    // The stacking list alone is read whole: a few bytes a window.
    const std::unordered_set<CGWindowID> wanted(windows.begin(), windows.end());
    std::erase_if(stacking->windows, [&](xcb_window_t w) { return !wanted.count(w); });
    return PendingListing(*conn, std::move(*stacking), withNames).collect();
}

} // namespace vantorel::x11
