#include "platform/x11/desktops.h"

namespace vantorel::x11 {

std::vector<uint64_t> spaceIDsForWindowDesktop(uint32_t desktop, uint32_t desktopCount) {
    std::vector<uint64_t> ids;
    if (desktop == kStickyDesktop) {
        ids.reserve(desktopCount);
        for (uint32_t i = 0; i < desktopCount; ++i)
            ids.push_back(spaceIDForDesktop(i));
    } else if (desktop < desktopCount) {
        ids.push_back(spaceIDForDesktop(desktop));
    }
    return ids;
}

DesktopCookies requestDesktops(const Connection& conn, bool withNames) {
    xcb_connection_t* c = conn.xcb();
    const Atoms& a = conn.atoms();
    DesktopCookies k{};
    k.check = getProperty(c, conn.root(), a.NET_SUPPORTING_WM_CHECK, XCB_ATOM_WINDOW, 1);
    k.count = getProperty(c, conn.root(), a.NET_NUMBER_OF_DESKTOPS, XCB_ATOM_CARDINAL, 1);
    k.current = getProperty(c, conn.root(), a.NET_CURRENT_DESKTOP, XCB_ATOM_CARDINAL, 1);
    k.names.sequence = 0;
    if (withNames)
        k.names = getProperty(c, conn.root(), a.NET_DESKTOP_NAMES, a.UTF8_STRING, 16384);
    return k;
}

std::optional<DesktopState> collectDesktops(const Connection& conn, const DesktopCookies& k) {
    xcb_connection_t* c = conn.xcb();
    Reply<xcb_get_property_reply_t> check(xcb_get_property_reply(c, k.check, nullptr));
    Reply<xcb_get_property_reply_t> count(xcb_get_property_reply(c, k.count, nullptr));
    Reply<xcb_get_property_reply_t> current(xcb_get_property_reply(c, k.current, nullptr));
    Reply<xcb_get_property_reply_t> names;
    if (k.names.sequence)
        names.reset(xcb_get_property_reply(c, k.names, nullptr));

    // The WM's check window must exist and point at itself; a property left
    // behind by a WM that died does not count.
    const std::optional<uint32_t> checkWindow = firstCardinal(check.get());
    const std::optional<uint32_t> n = firstCardinal(count.get());
    if (!checkWindow || !n)
        return std::nullopt;
    Reply<xcb_get_property_reply_t> self(xcb_get_property_reply(
        c, getProperty(c, *checkWindow, conn.atoms().NET_SUPPORTING_WM_CHECK, XCB_ATOM_WINDOW, 1),
        nullptr));
    if (firstCardinal(self.get()) != checkWindow)
        return std::nullopt;

    DesktopState s;
    s.count = *n;
    s.current = firstCardinal(current.get());
    const std::string raw = bytes(names.get());
    for (size_t start = 0; start < raw.size();) {
        size_t end = raw.find('\0', start);
        if (end == std::string::npos)
            end = raw.size();
        s.names.push_back(raw.substr(start, end - start));
        start = end + 1;
    }
    return s;
}

} // namespace vantorel::x11
