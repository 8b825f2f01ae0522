/*
 * Reads the desktop state that a window manager publishes on the root window and maps desktop
 * indices to Space ids. Constructing a request sends the reads; collect() takes the replies,
 * confirms that a live window manager stands behind them and then builds the state. A check window
 * confirmed once is remembered on the connection, so the next request can ask for its
 * self-reference in the same batch.
 */
#include "platform/x11/desktops.h"

namespace vantorel::x11 {

std::vector<uint64_t> spaceIDsForWindowDesktop(uint32_t desktop, uint32_t desktopCount) {
    std::vector<uint64_t> ids;
    // Sticky is tested first because its value lies past any real count and would otherwise match
    // no desktop. With 3 desktops, sticky gives 1, 2, 3; desktop 2 gives 3; desktop 3 gives an
    // empty list.
    if (desktop == kStickyDesktop) {
        ids.reserve(desktopCount);
        for (uint32_t i = 0; i < desktopCount; ++i)
            ids.push_back(spaceIDForDesktop(i));
    } else if (desktop < desktopCount) {
        ids.push_back(spaceIDForDesktop(desktop));
    }
    return ids;
}

std::optional<uint32_t> boundedDesktopCount(std::optional<uint32_t> count) {
    if (!count || *count > kMaxDesktops)
        return std::nullopt;
    return count;
}

DesktopRequest::DesktopRequest(const Connection& conn, bool withNames)
    : conn_(conn), knownCheck_(conn.lastWmCheck()) {
    conn.intern(
        {Atom::NET_SUPPORTING_WM_CHECK, Atom::NET_NUMBER_OF_DESKTOPS, Atom::NET_CURRENT_DESKTOP});
    if (withNames)
        conn.intern({Atom::NET_DESKTOP_NAMES, Atom::UTF8_STRING});
    const xcb_window_t root = conn.root();
    check_ = conn.requestCardinal(root, conn.atom(Atom::NET_SUPPORTING_WM_CHECK), XCB_ATOM_WINDOW);
    if (knownCheck_ != XCB_NONE)
        knownCheckSelf_ = conn.requestCardinal(
            knownCheck_, conn.atom(Atom::NET_SUPPORTING_WM_CHECK), XCB_ATOM_WINDOW);
    count_ = conn.requestCardinal(root, conn.atom(Atom::NET_NUMBER_OF_DESKTOPS));
    current_ = conn.requestCardinal(root, conn.atom(Atom::NET_CURRENT_DESKTOP));
    if (withNames)
        names_ = conn.requestUtf8(root, conn.atom(Atom::NET_DESKTOP_NAMES), kMaxDesktopNamesBytes);
}

std::optional<DesktopState> DesktopRequest::collect() {
    // The WM's check window must exist and point at itself; a property left
    // behind by a WM that died does not count.
    const std::optional<uint32_t> checkWindow = check_.get();
    const std::optional<uint32_t> n = boundedDesktopCount(count_.get());
    const std::optional<uint32_t> current = current_.get();
    std::optional<std::string> raw = names_.get();
    if (!checkWindow || !n)
        return std::nullopt;
    // When the window manager is the one seen last time, this reply is already in flight; a new
    // check window costs a further round trip.
    const std::optional<uint32_t> self =
        knownCheck_ != XCB_NONE && *checkWindow == knownCheck_
            ? knownCheckSelf_.get()
            : conn_.cardinal(*checkWindow, conn_.atom(Atom::NET_SUPPORTING_WM_CHECK),
                             XCB_ATOM_WINDOW);
    // Compares two optionals: an unreadable self-reference is empty and so differs from the
    // window, which rejects it too.
    if (self != checkWindow)
        return std::nullopt;
    conn_.rememberWmCheck(*checkWindow);

    DesktopState s;
    s.count = *n;
    if (current && *current < s.count)
        s.current = current;
    // NUL-terminated names; a name past the last desktop names nothing.
    const std::string& text = raw ? *raw : std::string();
    // An empty name keeps its place, so later names stay on their index: "a", NUL, NUL, "b" gives
    // "a", "", "b". A closing NUL leaves start at the text's size and adds no name.
    for (size_t start = 0; start < text.size() && s.names.size() < s.count;) {
        size_t end = text.find('\0', start);
        if (end == std::string::npos)
            end = text.size();
        s.names.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return s;
}

} // namespace vantorel::x11
