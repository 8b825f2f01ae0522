#include "platform/x11/x11_window_system.h"

#include "platform/x11/client_pids.h"
#include "platform/x11/desktops.h"
#include "platform/x11/window_icon.h"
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

// The current desktop as the last list of displays on this thread read it: a
// refresh asks for the active Space right after the displays, and both then
// come from the same moment in one round trip. Answers once, within a moment.
struct CurrentDesktopSnapshot {
    const X11WindowSystem* system = nullptr;
    std::chrono::steady_clock::time_point taken;
    std::optional<uint32_t> current;
};
thread_local CurrentDesktopSnapshot currentDesktop;
constexpr auto kSnapshotLifetime = std::chrono::milliseconds(100);

} // namespace

std::optional<std::vector<DisplayEntry>> X11WindowSystem::displays() {
    Connection* conn = conn_.get();
    if (!conn)
        return std::nullopt;
    currentDesktop = {};
    const std::optional<DesktopState> desktops = readDesktops(*conn, true);
    if (!desktops)
        return std::nullopt;
    currentDesktop = {this, std::chrono::steady_clock::now(), desktops->current};

    DisplayEntry display{conn->screenIdentifier(), {}, 0};
    for (uint32_t i = 0; i < desktops->count; ++i)
        display.spaces.push_back({spaceIDForDesktop(i),
                                  i < desktops->names.size() ? desktops->names[i] : std::string()});
    if (desktops->current)
        display.current = spaceIDForDesktop(*desktops->current);
    return std::vector<DisplayEntry>{std::move(display)};
}

CGSSpaceID X11WindowSystem::activeSpace() {
    Connection* conn = conn_.get();
    if (!conn)
        return 0;
    if (currentDesktop.system == this &&
        std::chrono::steady_clock::now() - currentDesktop.taken <= kSnapshotLifetime) {
        const std::optional<uint32_t> current = std::exchange(currentDesktop, {}).current;
        return current ? spaceIDForDesktop(*current) : 0;
    }
    const std::optional<DesktopState> desktops = readDesktops(*conn, false);
    return desktops && desktops->current ? spaceIDForDesktop(*desktops->current) : 0;
}

std::optional<std::vector<CGSSpaceID>> X11WindowSystem::spacesOf(CGWindowID window) {
    Connection* conn = conn_.get();
    if (!conn)
        return std::nullopt;
    conn->intern({Atom::NET_NUMBER_OF_DESKTOPS, Atom::NET_WM_DESKTOP});
    // One round trip: the desktop count and the window's desktop together.
    Cardinal count = conn->requestCardinal(conn->root(), conn->atom(Atom::NET_NUMBER_OF_DESKTOPS));
    Cardinal desktop = conn->requestCardinal(window, conn->atom(Atom::NET_WM_DESKTOP));
    const uint32_t n = boundedDesktopCount(count.get()).value_or(0);
    const std::optional<uint32_t> d = desktop.get();
    if (!d)
        return std::vector<CGSSpaceID>{};
    return spaceIDsForWindowDesktop(*d, n);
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

} // namespace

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
        w.appID = w.ownerName;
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
X11WindowSystem::requestWindows(bool withNames) {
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

std::optional<std::vector<WindowListing>> X11WindowSystem::windows(bool withNames) {
    return requestWindows(withNames)();
}

std::optional<std::vector<CGWindowID>> X11WindowSystem::windowOrder() {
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
X11WindowSystem::windowsAmong(const std::vector<CGWindowID>& windows, bool withNames) {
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

std::optional<IconImage> X11WindowSystem::windowIcon(CGWindowID window, uint32_t size) {
    Connection* conn = conn_.get();
    if (!conn)
        return std::nullopt;
    // Asked while the Grid builds its rows: a stalled client must not stall it.
    return readWindowIcon(*conn, window, size, std::chrono::milliseconds(250));
}

} // namespace vantorel::x11
