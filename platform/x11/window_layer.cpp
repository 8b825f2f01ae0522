/*
 * Derives a window's stacking layer from its type and state lists. requestLayer() only sends the
 * two reads, so a caller can have many windows in flight before it takes a reply; layerFor() then
 * judges the lists. The accessibility code counts a window as a normal client only at layer 0, so
 * giving a type another value here also changes what a click finds.
 */
#include "platform/x11/window_layer.h"

#include <algorithm>

namespace vantorel::x11 {

namespace {

// Window levels for the non-normal window types, after the usual stacking bands.
constexpr int64_t kDesktopLayer = -2147483623;
constexpr int64_t kFloatingLayer = 3;
constexpr int64_t kDockLayer = 20;
constexpr int64_t kNotificationLayer = 23;
constexpr int64_t kMenuLayer = 24;
constexpr int64_t kSplashLayer = 8;

} // namespace

void internLayerAtoms(const Connection& conn) {
    conn.intern({Atom::NET_WM_STATE, Atom::NET_WM_STATE_ABOVE, Atom::NET_WM_WINDOW_TYPE,
                 Atom::NET_WM_WINDOW_TYPE_NORMAL, Atom::NET_WM_WINDOW_TYPE_DIALOG,
                 Atom::NET_WM_WINDOW_TYPE_UTILITY, Atom::NET_WM_WINDOW_TYPE_DESKTOP,
                 Atom::NET_WM_WINDOW_TYPE_DOCK, Atom::NET_WM_WINDOW_TYPE_TOOLBAR,
                 Atom::NET_WM_WINDOW_TYPE_MENU, Atom::NET_WM_WINDOW_TYPE_SPLASH,
                 Atom::NET_WM_WINDOW_TYPE_NOTIFICATION});
}

LayerRequest requestLayer(const Connection& conn, xcb_window_t w) {
    return {
        conn.requestCardinals(w, conn.atom(Atom::NET_WM_WINDOW_TYPE), XCB_ATOM_ATOM, kMaxAtomList),
        conn.requestCardinals(w, conn.atom(Atom::NET_WM_STATE), XCB_ATOM_ATOM, kMaxAtomList)};
}

int64_t layerFor(const Connection& conn, const std::optional<std::vector<uint32_t>>& types,
                 const std::optional<std::vector<uint32_t>>& states) {
    // The list is in the client's order of preference, so the first known type decides and unknown
    // atoms are passed over: an unknown type followed by dock gives 20.
    for (uint32_t t : types.value_or(std::vector<uint32_t>{})) {
        // Leaves the loop instead of returning 0, so the state list still counts: a dialog marked
        // above gets 3.
        if (t == conn.atom(Atom::NET_WM_WINDOW_TYPE_NORMAL) ||
            t == conn.atom(Atom::NET_WM_WINDOW_TYPE_DIALOG) ||
            t == conn.atom(Atom::NET_WM_WINDOW_TYPE_UTILITY))
            break;
        if (t == conn.atom(Atom::NET_WM_WINDOW_TYPE_DESKTOP))
            return kDesktopLayer;
        // From here on the type alone decides; a dock that is also marked above stays at 20.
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
    const bool above = states && std::find(states->begin(), states->end(),
                                           conn.atom(Atom::NET_WM_STATE_ABOVE)) != states->end();
    return above ? kFloatingLayer : 0;
}

} // namespace vantorel::x11
