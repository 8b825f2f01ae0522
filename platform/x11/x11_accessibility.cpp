/*
 * Answers accessibility questions about applications, windows and screen positions by asking the X
 * server. Most methods take the connection, check deadline(), send their requests together and
 * take the answers through reply(), which bounds each wait. A wait that runs out marks the server
 * as stalled, and until that mark passes the other waits give up at once, so a hung server does
 * not cost one time-out per request. frontmostApplicationPID() also leaves a per-thread snapshot
 * that the next focused-window and title questions use up.
 */
#include "platform/x11/x11_accessibility.h"

#include "common/rounding.h"
#include "common/shown_text.h"
#include "platform/x11/bounded_reply.h"
#include "platform/x11/client_pids.h"
#include "platform/x11/window_layer.h"
#include "platform/x11/x11_window_server.h"

#include <utility>
#include <xcb/res.h>

namespace vantorel::x11 {

namespace {

// What the focused-window lookup reads of the active window, all at its first
// question: the window, its owner and its title come in two round trips
// instead of five. Each answer is given once, on the thread that asked, and
// only within a moment: anything later asks the X server again.
struct FocusSnapshot {
    // Compared with the asking object but never dereferenced; null means there is no snapshot.
    const X11Accessibility* owner = nullptr;
    std::chrono::steady_clock::time_point taken;
    xcb_window_t window = XCB_NONE;
    std::optional<int32_t> pid;
    AXValue title;
    // Kept beside the title so that a failed read is handed on as the same failure.
    AXError titleError = kAXErrorNoValue;
    bool windowLeft = false; // the application's focused window, once
    bool titleLeft = false;  // the title of `window`, once
};
thread_local FocusSnapshot focusSnapshot;
constexpr auto kSnapshotLifetime = std::chrono::milliseconds(100);

bool snapshotFresh(const X11Accessibility* owner) {
    return focusSnapshot.owner == owner &&
           std::chrono::steady_clock::now() - focusSnapshot.taken <= kSnapshotLifetime;
}

// Property reads whose replies come through the bounded wait below.
xcb_get_property_cookie_t getProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property,
                                      xcb_atom_t type, uint32_t longs) {
    // Reads from offset 0 without deleting the property. The length counts units of 4 bytes,
    // whatever the property's format.
    return xcb_get_property(c, 0, w, property, type, 0, longs);
}

// A property that exists but is empty gives an empty vector; a missing one has type none and gives
// no value. The value length is in bytes, hence the division by 4.
std::optional<std::vector<uint32_t>> cardinals(const xcb_get_property_reply_t* r) {
    if (!r || r->format != 32 || r->type == XCB_ATOM_NONE)
        return std::nullopt;
    const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r));
    return std::vector<uint32_t>(v, v + xcb_get_property_value_length(r) / 4);
}

// A title longer than the read is still the window's title: cut at a
// character boundary, as the window list does.
std::string titleText(const xcb_get_property_reply_t* r) {
    if (r->format != 8)
        return {};
    const auto* v = static_cast<const char*>(xcb_get_property_value(r));
    return std::string(utf8Prefix(
        std::string_view(v, static_cast<size_t>(xcb_get_property_value_length(r))), kMaxTextBytes));
}

} // namespace

// A broken connection counts as none, so callers need a single test before they use it.
Connection* X11Accessibility::connection() const {
    Connection* conn = conn_.get();
    return conn && !conn->broken() ? conn : nullptr;
}

std::optional<xcb_window_t> X11Accessibility::activeWindow(const Connection& conn) const {
    const std::optional<uint32_t> w =
        conn.cardinal(conn.root(), conn.atom(Atom::NET_ACTIVE_WINDOW), XCB_ATOM_WINDOW);
    if (!w || *w == XCB_NONE)
        return std::nullopt;
    return *w;
}

std::optional<int32_t> X11Accessibility::frontmostApplicationPID() {
    // Cleared first, so that an early return leaves no older answer for the next lookup to pick
    // up.
    focusSnapshot = {};
    Connection* conn = connection();
    if (!conn)
        return std::nullopt;
    const std::optional<xcb_window_t> active = activeWindow(*conn);
    if (!active)
        return std::nullopt;
    // The title goes out with the owner's requests: the lookup asks for it next.
    TitleRequest titleRequest = requestTitle(*conn, *active);
    const std::optional<int32_t> pid = ownerPID(*conn, *active);
    AXValue title;
    const AXError titleError = collectTitle(*conn, titleRequest, title);
    // Stamped once the replies are in, so waiting for them does not use up the lifetime. The
    // snapshot is stored even when no pid was found; the focused-window question then answers with
    // no value.
    focusSnapshot = {
        this, std::chrono::steady_clock::now(), *active, pid, std::move(title), titleError, true,
        true};
    return pid;
}

AXElement X11Accessibility::createApplication(int32_t pid) {
    // Going through 32 unsigned bits keeps a negative pid from being sign-extended: -1 is stored
    // as 4294967295. The focused-window test casts its owner the same way, so the two compare
    // equal.
    return {AXElement::Kind::application, static_cast<uint64_t>(static_cast<uint32_t>(pid))};
}

AXError X11Accessibility::copyAttributeValue(const AXElement& element, const std::string& attribute,
                                             AXValue& value) {
    // Cleared up front, so no error path leaves the caller's previous value in place.
    value = std::monostate{};
    Connection* conn = connection();
    if (!conn)
        return kAXErrorAPIDisabled;

    if (element.kind == AXElement::Kind::application && attribute == axattr::focusedWindow) {
        // The active window counts as this application's focused window only
        // while the application still owns it.
        std::optional<xcb_window_t> active;
        std::optional<int32_t> owner;
        // The freshness test comes first, so a stale snapshot is left alone, and the exchange
        // hands a fresh one out once. It is used up even if the window turns out to belong to
        // another application; the next question reads the server again.
        if (snapshotFresh(this) && std::exchange(focusSnapshot.windowLeft, false)) {
            active = focusSnapshot.window;
            owner = focusSnapshot.pid;
        } else {
            active = activeWindow(*conn);
            if (!active)
                return kAXErrorNoValue;
            owner = ownerPID(*conn, *active);
        }
        if (!owner || static_cast<uint32_t>(*owner) != element.ref)
            return kAXErrorNoValue;
        value = AXElement{AXElement::Kind::window, *active};
        return kAXErrorSuccess;
    }

    if (element.kind == AXElement::Kind::window && attribute == axattr::title) {
        // The window is compared before the flag is taken, so asking for another window's title
        // leaves the stored one available.
        if (snapshotFresh(this) && focusSnapshot.window == element.ref &&
            std::exchange(focusSnapshot.titleLeft, false)) {
            value = std::move(focusSnapshot.title);
            return focusSnapshot.titleError;
        }
        TitleRequest request = requestTitle(*conn, static_cast<xcb_window_t>(element.ref));
        return collectTitle(*conn, request, value);
    }

    if (attribute == axattr::role) {
        // Managed clients are windows; any other X window is some element.
        if (element.kind == AXElement::Kind::window)
            value = std::string(kAXWindowRole);
        else if (element.kind == AXElement::Kind::other ||
                 element.kind == AXElement::Kind::systemWide)
            value = std::string("AXUnknown");
        else
            value = std::string("AXApplication");
        return kAXErrorSuccess;
    }

    if (element.kind == AXElement::Kind::other && attribute == axattr::parent) {
        // While the server is stalled nothing is sent at all, instead of sending a request whose
        // reply would only be discarded.
        if (!deadline())
            return kAXErrorCannotComplete;
        xcb_connection_t* c = conn->xcb();
        const auto w = static_cast<xcb_window_t>(element.ref);
        auto tree = reply<xcb_query_tree_reply_t>(c, xcb_query_tree(c, w).sequence);
        if (!tree)
            return kAXErrorCannotComplete;
        // The root window has no parent, so a climb from parent to parent ends here at the latest.
        if (tree->parent == XCB_NONE)
            return kAXErrorNoValue;
        // The parent's kind has to be found out anew: a normal managed client becomes a window
        // element, which ends the climb, because window elements do not support the parent
        // attribute.
        const auto isClient = normalClients(*conn, {tree->parent});
        if (!isClient)
            return kAXErrorCannotComplete;
        value = AXElement{(*isClient)[0] ? AXElement::Kind::window : AXElement::Kind::other,
                          tree->parent};
        return kAXErrorSuccess;
    }

    if (element.kind == AXElement::Kind::window &&
        (attribute == axattr::position || attribute == axattr::size)) {
        const std::optional<Frame> f = frame(*conn, static_cast<xcb_window_t>(element.ref));
        if (!f)
            return kAXErrorCannotComplete;
        if (attribute == axattr::position)
            value = AXPoint{f->x, f->y};
        else
            value = AXSize{f->width, f->height};
        return kAXErrorSuccess;
    }
    return kAXErrorAttributeUnsupported;
}

X11Accessibility::TitleRequest X11Accessibility::requestTitle(const Connection& conn,
                                                              xcb_window_t w) {
    // Returns a request not marked as sent, which collectTitle() reports as unable to complete.
    if (!deadline())
        return {};
    xcb_connection_t* c = conn.xcb();
    conn.intern({Atom::NET_WM_NAME, Atom::UTF8_STRING});
    // A few bytes past the bound: the cut sees whether the character at the bound goes on.
    return {true,
            getProperty(c, w, conn.atom(Atom::NET_WM_NAME), conn.atom(Atom::UTF8_STRING),
                        kMaxTextBytes / 4 + 1)
                .sequence,
            getProperty(c, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, kMaxTextBytes / 4 + 1)
                .sequence};
}

AXError X11Accessibility::collectTitle(const Connection& conn, const TitleRequest& request,
                                       AXValue& value) {
    if (!request.sent)
        return kAXErrorCannotComplete;
    xcb_connection_t* c = conn.xcb();
    // Both replies are taken even when the first is enough, since an unclaimed reply would stay in
    // xcb's queue.
    auto net = reply<xcb_get_property_reply_t>(c, request.netName);
    auto name = reply<xcb_get_property_reply_t>(c, request.name);
    // A property of another type than the one asked for comes back with its real type and no data,
    // so the type is checked before the text is used. The older WM_NAME serves when the UTF-8 name
    // is missing.
    if (net && net->type == conn.atom(Atom::UTF8_STRING))
        value = titleText(net.get());
    else if (name && name->type != XCB_ATOM_NONE)
        value = titleText(name.get());
    else
        return kAXErrorNoValue;
    return kAXErrorSuccess;
}

// The time limit for one wait, or empty while the server counts as stalled. Each call starts from
// now, so a method that takes three replies in turn may wait up to three time-outs if each comes
// just in time.
std::optional<std::chrono::steady_clock::time_point> X11Accessibility::deadline() const {
    using Clock = std::chrono::steady_clock;
    const auto now = Clock::now();
    // The stored number is in the steady clock's own ticks. Relaxed loads are enough, as neither
    // atomic guards other data.
    if (now.time_since_epoch().count() < stalledUntil_.load(std::memory_order_relaxed))
        return std::nullopt;
    return now + Clock::duration(timeout_.load(std::memory_order_relaxed));
}

// Takes one reply within the limit. With a time-out of 50 ms, a reply still missing at 50 ms sets
// the stall to end at about 100 ms; requests in between fail at once, and later ones are tried
// again.
template <typename T> Reply<T> X11Accessibility::reply(xcb_connection_t* c, unsigned sequence) {
    const auto until = deadline();
    if (!until) {
        // Tells xcb to drop the reply when it arrives; without this it would be kept for a caller
        // that never comes.
        xcb_discard_reply(c, sequence);
        return nullptr;
    }
    Reply<T> r = boundedReply<T>(c, sequence, *until);
    // An empty reply before the limit is an X error, such as a window that has gone, and says
    // nothing about the server. Only a wait that used up its time marks a stall.
    if (!r && std::chrono::steady_clock::now() >= *until)
        stalledUntil_.store((std::chrono::steady_clock::now().time_since_epoch() +
                             std::chrono::steady_clock::duration(timeout_.load()))
                                .count(),
                            std::memory_order_relaxed);
    return r;
}

std::optional<X11Accessibility::Frame> X11Accessibility::frame(const Connection& conn,
                                                               xcb_window_t w) {
    if (!deadline())
        return std::nullopt;
    xcb_connection_t* c = conn.xcb();
    auto geometryCookie = xcb_get_geometry(c, w);
    auto originCookie = xcb_translate_coordinates(c, w, conn.root(), 0, 0);
    auto extentsCookie =
        getProperty(c, w, conn.atom(Atom::NET_FRAME_EXTENTS), XCB_ATOM_CARDINAL, 4);
    // All three are taken before any is tested, so an early return leaves no reply unclaimed.
    // Missing extents are no failure: the window then counts as undecorated.
    auto geometry = reply<xcb_get_geometry_reply_t>(c, geometryCookie.sequence);
    auto origin = reply<xcb_translate_coordinates_reply_t>(c, originCookie.sequence);
    auto extents = reply<xcb_get_property_reply_t>(c, extentsCookie.sequence);
    if (!geometry || !origin)
        return std::nullopt;
    // The client grown by the window manager's decorations, as the window list gives it.
    std::vector<uint32_t> ext = cardinals(extents.get()).value_or(std::vector<uint32_t>{});
    // Pads a missing or short list with zeros, so the four reads below stay in range.
    ext.resize(4, 0); // left, right, top, bottom
    const int border = geometry->border_width;
    // The translated origin lies inside the border, so border and decoration are both taken off.
    // An 800x600 client with its origin at 100,100, a border of 1 and extents 4, 4, 24, 4 gives
    // position 95,75 and size 810x630.
    return Frame{double(origin->dst_x) - border - ext[0], double(origin->dst_y) - border - ext[2],
                 double(geometry->width) + 2 * border + ext[0] + ext[1],
                 double(geometry->height) + 2 * border + ext[2] + ext[3]};
}

// Tells for each window, at the same index, whether it is a managed client on the normal layer.
// Management is judged by WM_STATE, which a window manager sets on its clients. Every request goes
// out before the first wait, so a long list costs little more than a single window.
std::optional<std::vector<bool>>
X11Accessibility::normalClients(const Connection& conn, const std::vector<xcb_window_t>& windows) {
    internLayerAtoms(conn);
    const xcb_atom_t wmState = conn.atom(Atom::WM_STATE);
    struct Reads {
        Cardinal state;
        LayerRequest layer;
    };
    std::vector<Reads> reads;
    reads.reserve(windows.size());
    for (xcb_window_t w : windows)
        reads.push_back({conn.requestCardinal(w, wmState, wmState), requestLayer(conn, w)});
    // After a time-out the waits below give up at once.
    const auto wait = [this](xcb_connection_t* c, unsigned sequence) {
        return reply<xcb_get_property_reply_t>(c, sequence);
    };
    std::vector<bool> out;
    out.reserve(reads.size());
    for (Reads& r : reads) {
        // The three replies are taken without short-circuiting, even for a window that is no
        // client, so none is left behind.
        const bool client = r.state.get(wait).has_value();
        const auto types = r.layer.types.get(wait);
        const auto states = r.layer.states.get(wait);
        out.push_back(client && layerFor(conn, types, states) == 0);
    }
    // After a time-out the missing replies look like windows that are no clients, so the whole
    // answer is withheld instead.
    if (!deadline())
        return std::nullopt;
    return out;
}

// Finds the client nested in a frame. The top window itself is not tested; its children are, then
// theirs, down to four levels. For a frame holding a container that holds the client, the second
// pass finds it. The shallowest client wins, and on one level the first in the server's order.
std::optional<xcb_window_t> X11Accessibility::clientIn(const Connection& conn,
                                                       xcb_window_t topLevel) {
    // Breadth first, a few levels deep: frames nest the client shallowly.
    xcb_connection_t* c = conn.xcb();
    std::vector<xcb_window_t> level{topLevel};
    for (int depth = 0; depth < 4 && !level.empty(); ++depth) {
        std::vector<xcb_query_tree_cookie_t> cookies;
        for (xcb_window_t w : level)
            cookies.push_back(xcb_query_tree(c, w));
        std::vector<xcb_window_t> children;
        for (const auto& cookie : cookies) {
            // A window destroyed in the meantime gives no tree and is skipped; a stall is told
            // apart from that after the loop.
            auto tree = reply<xcb_query_tree_reply_t>(c, cookie.sequence);
            if (!tree)
                continue;
            const xcb_window_t* kids = xcb_query_tree_children(tree.get());
            children.insert(children.end(), kids,
                            kids + xcb_query_tree_children_length(tree.get()));
        }
        if (!deadline())
            return std::nullopt;
        const auto flags = normalClients(conn, children);
        if (!flags)
            return std::nullopt;
        for (std::size_t i = 0; i < children.size(); ++i)
            if ((*flags)[i])
                return children[i];
        level = std::move(children);
    }
    return std::nullopt;
}

AXElement X11Accessibility::createSystemWide() {
    Connection* conn = connection();
    // The root is only informative here: copyElementAtPosition() checks the kind and takes the
    // root from the connection again, so 0 does no harm.
    return {AXElement::Kind::systemWide, conn ? conn->root() : 0u};
}

AXError X11Accessibility::setMessagingTimeout(const AXElement&, float seconds) {
    // Written as a negation so that NaN is refused along with zero and negative values.
    if (!(seconds > 0))
        return kAXErrorIllegalArgument;
    // The element is ignored: one time-out serves the whole object. It applies from the next
    // deadline() on, while a wait already running keeps its limit.
    timeout_.store(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                       std::chrono::duration<float>(seconds))
                       .count(),
                   std::memory_order_relaxed);
    return kAXErrorSuccess;
}

AXError X11Accessibility::copyElementAtPosition(const AXElement& element, float x, float y,
                                                AXElement& found) {
    Connection* conn = connection();
    if (!conn)
        return kAXErrorAPIDisabled;
    if (element.kind != AXElement::Kind::systemWide)
        return kAXErrorIllegalArgument;
    if (!deadline())
        return kAXErrorCannotComplete;
    xcb_connection_t* c = conn->xcb();
    const auto px = static_cast<int16_t>(roundToLong(x));
    const auto py = static_cast<int16_t>(roundToLong(y));

    // Down from the root through the mapped windows under the point.
    std::vector<xcb_window_t> path{conn->root()};
    // Each step asks which mapped child of the last window holds the point, so a step needs the
    // previous answer and costs a round trip. The path may read root, frame, client, inner window.
    // The fixed depth ends the walk even if windows are rearranged meanwhile.
    for (int depth = 0; depth < 32; ++depth) {
        auto r = reply<xcb_translate_coordinates_reply_t>(
            c, xcb_translate_coordinates(c, conn->root(), path.back(), px, py).sequence);
        if (!r)
            return kAXErrorCannotComplete;
        if (r->child == XCB_NONE)
            break;
        path.push_back(r->child);
    }
    const xcb_window_t deepest = path.back();
    // Only the root is under the point, so there is no client to look for.
    if (path.size() == 1) {
        found = {AXElement::Kind::other, deepest};
        return kAXErrorSuccess;
    }
    const std::vector<xcb_window_t> below(path.begin() + 1, path.end());
    const auto flags = normalClients(*conn, below);
    if (!flags)
        return kAXErrorCannotComplete;
    // Outermost first, so the first match is the client itself and not something nested in it. For
    // frame, client, button the match is at index 1 while the deepest is the button: the button is
    // returned as another element, and the parent attribute leads from it to the client.
    for (std::size_t i = 0; i < below.size(); ++i) {
        if ((*flags)[i]) {
            // In the client, or in a window of its own inside it.
            found = below[i] == deepest ? AXElement{AXElement::Kind::window, deepest}
                                        : AXElement{AXElement::Kind::other, deepest};
            return kAXErrorSuccess;
        }
    }
    // On a frame's decorations: the client that frame holds.
    if (const std::optional<xcb_window_t> client = clientIn(*conn, below.front())) {
        found = {AXElement::Kind::window, *client};
        return kAXErrorSuccess;
    }
    // clientIn() comes back empty both for a stall and for a frame without a client. This test
    // separates them, so that a stall is not reported as a plain element.
    if (!deadline())
        return kAXErrorCannotComplete;
    found = {AXElement::Kind::other, deepest};
    return kAXErrorSuccess;
}

// An application element carries its pid, so no request is needed. For a window, the X server's
// own record of the client's process comes before _NET_WM_PID, which the client writes itself.
// Both are asked for together, so falling back costs no further round trip.
AXError X11Accessibility::getPid(const AXElement& element, int32_t& pid) {
    Connection* conn = connection();
    if (!conn)
        return kAXErrorAPIDisabled;
    if (element.kind == AXElement::Kind::application) {
        pid = static_cast<int32_t>(element.ref);
        return kAXErrorSuccess;
    }
    if (element.kind != AXElement::Kind::window || !deadline())
        return kAXErrorFailure;
    xcb_connection_t* c = conn->xcb();
    const auto w = static_cast<xcb_window_t>(element.ref);
    const bool res = hasResExtension(*conn);
    xcb_res_client_id_spec_t spec{w, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    auto pidCookie = getProperty(c, w, conn->atom(Atom::NET_WM_PID), XCB_ATOM_CARDINAL, 1);
    std::optional<xcb_res_query_client_ids_cookie_t> resCookie;
    if (res)
        resCookie = xcb_res_query_client_ids(c, 1, &spec);
    // Taken first even though the other answer is preferred, so the early return below leaves it
    // in nobody's queue.
    auto prop = reply<xcb_get_property_reply_t>(c, pidCookie.sequence);
    if (resCookie) {
        auto ids = reply<xcb_res_query_client_ids_reply_t>(c, resCookie->sequence);
        for (auto it = ids ? xcb_res_query_client_ids_ids_iterator(ids.get())
                           : xcb_res_client_id_value_iterator_t{};
             ids && it.rem; xcb_res_client_id_value_next(&it)) {
            // An entry may describe the client in another way or carry no value, so both are
            // checked before the first word is read as a pid.
            if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) &&
                xcb_res_client_id_value_value_length(it.data) >= 1) {
                pid = static_cast<int32_t>(*xcb_res_client_id_value_value(it.data));
                return kAXErrorSuccess;
            }
        }
    }
    if (auto p = cardinals(prop.get()); p && !p->empty()) {
        pid = static_cast<int32_t>(p->front());
        return kAXErrorSuccess;
    }
    return kAXErrorFailure;
}

// Needs no connection: the window id is the element's own reference, so it is given even for a
// window that has since closed.
AXError X11Accessibility::getWindow(const AXElement& element, uint32_t& windowID) {
    if (element.kind != AXElement::Kind::window)
        return kAXErrorFailure;
    windowID = static_cast<uint32_t>(element.ref);
    return kAXErrorSuccess;
}

} // namespace vantorel::x11
