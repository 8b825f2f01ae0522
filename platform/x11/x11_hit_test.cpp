/*
 * Finds the client window under a screen point and gathers a window's id, owner, title and
 * rectangle. windowAt() has clientAt() walk down from the root, normalClients() pick the client on
 * that path or clientIn() search a frame for it, and describe() read its facts; window() and
 * focusedWindow() start from a known window instead. Waits made through reply() share timeout_ and
 * stalledUntil_: one miss makes the next ones give up at once for a while. A null answer alone
 * does not say why, so callers ask deadline() again to tell a stalled server from a window that is
 * not there.
 */
#include "platform/x11/x11_hit_test.h"

#include "common/rounding.h"
#include "common/shown_text.h"
#include "platform/x11/bounded_reply.h"
#include "platform/x11/client_pids.h"
#include "platform/x11/window_layer.h"

#include <utility>
#include <xcb/res.h>

namespace vantorel::x11 {

namespace {

// Property reads whose replies come through the bounded wait below.
xcb_get_property_cookie_t getProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property,
                                      xcb_atom_t type, uint32_t longs) {
    return xcb_get_property(c, 0, w, property, type, 0, longs);
}

std::optional<std::vector<uint32_t>> cardinals(const xcb_get_property_reply_t* r) {
    // A property that exists but holds nothing gives an empty vector, not nullopt, so callers
    // still check the size before taking an element. The value length is in bytes: 16 bytes make 4
    // values.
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

Connection* X11HitTest::connection() const {
    Connection* conn = conn_.get();
    return conn && !conn->broken() ? conn : nullptr;
}

X11HitTest::TitleRequest X11HitTest::requestTitle(const Connection& conn, xcb_window_t w) {
    // While stalled nothing is sent, and collectTitle() recognises the default request by its sent
    // flag.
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

std::optional<std::chrono::steady_clock::time_point> X11HitTest::deadline() const {
    using Clock = std::chrono::steady_clock;
    const auto now = Clock::now();
    // Answers two questions at once: whether a request may be made now, and until when to wait for
    // it. With a time-out of 250 ms, a wait begun at 1000 ms ends at 1250; a miss noticed then
    // sets stalledUntil_ to 1500, and until that moment the result is none.
    if (now.time_since_epoch().count() < stalledUntil_.load(std::memory_order_relaxed))
        return std::nullopt;
    return now + Clock::duration(timeout_.load(std::memory_order_relaxed));
}

template <typename T> Reply<T> X11HitTest::reply(xcb_connection_t* c, unsigned sequence) {
    const auto until = deadline();
    if (!until) {
        // The request is already on the wire, so xcb is told to throw its reply away; otherwise it
        // would stay queued with nobody to collect it.
        xcb_discard_reply(c, sequence);
        return nullptr;
    }
    Reply<T> r = boundedReply<T>(c, sequence, *until);
    // A null reply before the deadline is an ordinary error, such as a window that has closed, and
    // must not stall the requests that follow.
    if (!r && std::chrono::steady_clock::now() >= *until)
        stalledUntil_.store((std::chrono::steady_clock::now().time_since_epoch() +
                             std::chrono::steady_clock::duration(timeout_.load()))
                                .count(),
                            std::memory_order_relaxed);
    return r;
}

std::optional<Rect> X11HitTest::frame(const Connection& conn, xcb_window_t w) {
    if (!deadline())
        return std::nullopt;
    xcb_connection_t* c = conn.xcb();
    auto geometryCookie = xcb_get_geometry(c, w);
    auto originCookie = xcb_translate_coordinates(c, w, conn.root(), 0, 0);
    auto extentsCookie =
        getProperty(c, w, conn.atom(Atom::NET_FRAME_EXTENTS), XCB_ATOM_CARDINAL, 4);
    // All three are collected before any is tested, so that a failed one leaves no reply of the
    // others behind.
    auto geometry = reply<xcb_get_geometry_reply_t>(c, geometryCookie.sequence);
    auto origin = reply<xcb_translate_coordinates_reply_t>(c, originCookie.sequence);
    auto extents = reply<xcb_get_property_reply_t>(c, extentsCookie.sequence);
    if (!geometry || !origin)
        return std::nullopt;
    // The client grown by the window manager's decorations, as the window list gives it.
    std::vector<uint32_t> ext = cardinals(extents.get()).value_or(std::vector<uint32_t>{});
    // A missing or short property counts as no decoration on the sides it leaves out, and the
    // indexing below needs four values.
    ext.resize(4, 0); // left, right, top, bottom
    const int border = geometry->border_width;
    // The translated origin lies inside the X border, so border and extents are both taken off.
    // Origin (105, 130), size 800x600, border 1 and extents 4, 4, 24, 4 give position (100, 105)
    // and size 810x630.
    return Rect{double(origin->dst_x) - border - ext[0], double(origin->dst_y) - border - ext[2],
                double(geometry->width) + 2 * border + ext[0] + ext[1],
                double(geometry->height) + 2 * border + ext[2] + ext[3]};
}

// The result runs parallel to the given windows: flag i belongs to window i. Requests for all
// windows go out before the first wait, so a long list does not pay a round trip per window.
std::optional<std::vector<bool>>
X11HitTest::normalClients(const Connection& conn, const std::vector<xcb_window_t>& windows) {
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
        const bool client = r.state.get(wait).has_value();
        const auto types = r.layer.types.get(wait);
        const auto states = r.layer.states.get(wait);
        out.push_back(client && layerFor(conn, types, states) == 0);
    }
    // A read that timed out looks just like a missing WM_STATE, so after a stall the flags mean
    // nothing and none are returned.
    if (!deadline())
        return std::nullopt;
    return out;
}

std::optional<xcb_window_t> X11HitTest::clientIn(const Connection& conn, xcb_window_t topLevel) {
    // Breadth first, a few levels deep: frames nest the client shallowly.
    xcb_connection_t* c = conn.xcb();
    std::vector<xcb_window_t> level{topLevel};
    // The top-level window itself is not tested, only its descendants down to four levels. The
    // client nearest the top wins, and within one level the first in the server's order.
    for (int depth = 0; depth < 4 && !level.empty(); ++depth) {
        std::vector<xcb_query_tree_cookie_t> cookies;
        for (xcb_window_t w : level)
            cookies.push_back(xcb_query_tree(c, w));
        std::vector<xcb_window_t> children;
        for (const auto& cookie : cookies) {
            auto tree = reply<xcb_query_tree_reply_t>(c, cookie.sequence);
            // A window may close between two levels; its branch is skipped and the rest is still
            // searched.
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

std::string X11HitTest::collectTitle(const Connection& conn, const TitleRequest& request) {
    if (!request.sent)
        return {};
    xcb_connection_t* c = conn.xcb();
    // Both replies are taken even when the first is enough, so neither stays queued.
    auto net = reply<xcb_get_property_reply_t>(c, request.netName);
    auto name = reply<xcb_get_property_reply_t>(c, request.name);
    // When the stored type differs from the requested one, the server reports the real type and no
    // data, so this test falls through to WM_NAME. An empty title of the right type is kept as the
    // title.
    if (net && net->type == conn.atom(Atom::UTF8_STRING))
        return titleText(net.get());
    if (name && name->type != XCB_ATOM_NONE)
        return titleText(name.get());
    return {};
}

std::optional<int32_t> X11HitTest::pid(const Connection& conn, xcb_window_t w) {
    if (!deadline())
        return std::nullopt;
    xcb_connection_t* c = conn.xcb();
    xcb_res_client_id_spec_t spec{w, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    auto pidCookie = getProperty(c, w, conn.atom(Atom::NET_WM_PID), XCB_ATOM_CARDINAL, 1);
    std::optional<xcb_res_query_client_ids_cookie_t> resCookie;
    if (hasResExtension(conn))
        resCookie = xcb_res_query_client_ids(c, 1, &spec);
    // Collected before the loop below, which may return early. The X-Resource answer comes from
    // the server and goes first; the property, written by the client itself, is the fallback.
    auto prop = reply<xcb_get_property_reply_t>(c, pidCookie.sequence);
    if (resCookie) {
        auto ids = reply<xcb_res_query_client_ids_reply_t>(c, resCookie->sequence);
        for (auto it = ids ? xcb_res_query_client_ids_ids_iterator(ids.get())
                           : xcb_res_client_id_value_iterator_t{};
             ids && it.rem; xcb_res_client_id_value_next(&it)) {
            if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) &&
                xcb_res_client_id_value_value_length(it.data) >= 1)
                return static_cast<int32_t>(*xcb_res_client_id_value_value(it.data));
        }
    }
    if (auto p = cardinals(prop.get()); p && !p->empty())
        return static_cast<int32_t>(p->front());
    return std::nullopt;
}

std::optional<WindowFacts> X11HitTest::describe(const Connection& conn, xcb_window_t w) {
    TitleRequest title = requestTitle(conn, w);
    const std::optional<Rect> rect = frame(conn, w);
    // Collected before the rectangle is tested, so the title's replies are claimed even when the
    // window has gone.
    std::string text = collectTitle(conn, title);
    if (!rect)
        return std::nullopt;
    return WindowFacts{w, pid(conn, w), std::move(text), rect};
}

Result<std::optional<WindowFacts>, Unreachable> X11HitTest::focusedWindow() {
    Connection* conn = connection();
    if (!conn)
        return Failed{Unreachable{}};
    const std::optional<uint32_t> active =
        conn->cardinal(conn->root(), conn->atom(Atom::NET_ACTIVE_WINDOW), XCB_ATOM_WINDOW);
    // No active window is a valid answer and gives an empty success; only an unusable connection
    // is a failure here.
    if (!active || *active == XCB_NONE)
        return std::optional<WindowFacts>();
    // The title goes out with the owner's requests: one round trip for both.
    TitleRequest title = requestTitle(*conn, *active);
    const std::optional<int32_t> owner = ownerPID(*conn, *active);
    return std::optional<WindowFacts>(
        WindowFacts{*active, owner, collectTitle(*conn, title), std::nullopt});
}

Result<std::optional<WindowFacts>, Unreachable> X11HitTest::window(CGWindowID window) {
    Connection* conn = connection();
    if (!conn || !deadline())
        return Failed{Unreachable{}};
    std::optional<WindowFacts> facts = describe(*conn, window);
    // No facts while requests are still allowed means the window is gone, which is an empty
    // success; during a stall it means the server did not answer.
    if (!facts && !deadline())
        return Failed{Unreachable{}};
    return facts;
}

Result<std::optional<xcb_window_t>, Unreachable> X11HitTest::clientAt(const Connection& conn,
                                                                      double x, double y) {
    xcb_connection_t* c = conn.xcb();
    const auto px = static_cast<int16_t>(roundToLong(x));
    const auto py = static_cast<int16_t>(roundToLong(y));

    // Down from the root through the mapped windows under the point.
    std::vector<xcb_window_t> path{conn.root()};
    // Each step asks which mapped child of the last window holds the point, so it needs the step
    // before it and costs a round trip. A click in a framed client typically gives root, frame,
    // client; the bound of 32 ends a very deep tree.
    for (int depth = 0; depth < 32; ++depth) {
        auto r = reply<xcb_translate_coordinates_reply_t>(
            c, xcb_translate_coordinates(c, conn.root(), path.back(), px, py).sequence);
        if (!r)
            return Failed{Unreachable{}};
        if (r->child == XCB_NONE)
            break;
        path.push_back(r->child);
    }
    // Only the root is under the point, so there is no window to pick.
    if (path.size() == 1)
        return std::optional<xcb_window_t>();
    const std::vector<xcb_window_t> below(path.begin() + 1, path.end());
    const auto flags = normalClients(conn, below);
    if (!flags)
        return Failed{Unreachable{}};
    // In the client, or in a window of its own inside it.
    for (std::size_t i = 0; i < below.size(); ++i)
        if ((*flags)[i])
            return std::optional<xcb_window_t>(below[i]);
    // On a frame's decorations: the client that frame holds.
    if (const std::optional<xcb_window_t> client = clientIn(conn, below.front()))
        return std::optional<xcb_window_t>(*client);
    // clientIn() returns none both for a frame without a client and after a time-out; only the
    // first is an empty success.
    if (!deadline())
        return Failed{Unreachable{}};
    return std::optional<xcb_window_t>();
}

Result<std::optional<WindowFacts>, Unreachable>
X11HitTest::windowAt(double x, double y, std::chrono::milliseconds timeout) {
    Connection* conn = connection();
    if (!conn)
        return Failed{Unreachable{}};
    // Stored before the first deadline() so that this call uses it; it stays in force for later
    // calls to window() too.
    timeout_.store(std::chrono::duration_cast<std::chrono::steady_clock::duration>(timeout).count(),
                   std::memory_order_relaxed);
    if (!deadline())
        return Failed{Unreachable{}};
    const auto client = clientAt(*conn, x, y);
    if (!client)
        return Failed{client.error()};
    if (!client.value())
        return std::optional<WindowFacts>();
    std::optional<WindowFacts> facts = describe(*conn, *client.value());
    // The client was there a moment ago, so missing facts count as unreachable, whether it closed
    // meanwhile or the server stalled.
    if (!facts)
        return Failed{Unreachable{}};
    return facts;
}

} // namespace vantorel::x11
