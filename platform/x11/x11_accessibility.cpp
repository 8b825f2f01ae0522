#include "platform/x11/x11_accessibility.h"

#include "platform/x11/client_pids.h"
#include "platform/x11/x11_window_server.h"

namespace vantorel::x11 {

Connection* X11Accessibility::connection() const {
    Connection* conn = fixed_ ? fixed_ : sharedConnection();
    return conn && !conn->broken() ? conn : nullptr;
}

std::optional<xcb_window_t> X11Accessibility::activeWindow(const Connection& conn) const {
    Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
        conn.xcb(),
        getProperty(conn.xcb(), conn.root(), conn.atoms().NET_ACTIVE_WINDOW, XCB_ATOM_WINDOW, 1),
        nullptr));
    const std::optional<uint32_t> w = firstCardinal(r.get());
    if (!w || *w == XCB_NONE)
        return std::nullopt;
    return *w;
}

std::optional<int32_t> X11Accessibility::frontmostApplicationPID() {
    Connection* conn = connection();
    if (!conn)
        return std::nullopt;
    const std::optional<xcb_window_t> active = activeWindow(*conn);
    if (!active)
        return std::nullopt;
    return ownerPID(*conn, *active);
}

AXElement X11Accessibility::createApplication(int32_t pid) {
    return {AXElement::Kind::application, static_cast<uint64_t>(static_cast<uint32_t>(pid))};
}

AXError X11Accessibility::copyAttributeValue(const AXElement& element,
                                             const std::string& attribute, AXValue& value) {
    value = std::monostate{};
    Connection* conn = connection();
    if (!conn)
        return kAXErrorAPIDisabled;

    if (element.kind == AXElement::Kind::application && attribute == axattr::focusedWindow) {
        // The active window counts as this application's focused window only
        // while the application still owns it.
        const std::optional<xcb_window_t> active = activeWindow(*conn);
        if (!active)
            return kAXErrorNoValue;
        const std::optional<int32_t> owner = ownerPID(*conn, *active);
        if (!owner || static_cast<uint32_t>(*owner) != element.ref)
            return kAXErrorNoValue;
        value = AXElement{AXElement::Kind::window, *active};
        return kAXErrorSuccess;
    }

    if (element.kind == AXElement::Kind::window && attribute == axattr::title) {
        xcb_connection_t* c = conn->xcb();
        const auto w = static_cast<xcb_window_t>(element.ref);
        auto netCookie = getProperty(c, w, conn->atoms().NET_WM_NAME, conn->atoms().UTF8_STRING);
        auto nameCookie = getProperty(c, w, XCB_ATOM_WM_NAME);
        Reply<xcb_get_property_reply_t> net(xcb_get_property_reply(c, netCookie, nullptr));
        Reply<xcb_get_property_reply_t> name(xcb_get_property_reply(c, nameCookie, nullptr));
        if (net && net->type == conn->atoms().UTF8_STRING)
            value = bytes(net.get());
        else if (name && name->type != XCB_ATOM_NONE)
            value = bytes(name.get());
        else
            return kAXErrorNoValue;
        return kAXErrorSuccess;
    }
    return kAXErrorAttributeUnsupported;
}

AXError X11Accessibility::getWindow(const AXElement& element, uint32_t& windowID) {
    if (element.kind != AXElement::Kind::window)
        return kAXErrorFailure;
    windowID = static_cast<uint32_t>(element.ref);
    return kAXErrorSuccess;
}

} // namespace vantorel::x11
