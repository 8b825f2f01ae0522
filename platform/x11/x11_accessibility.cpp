#include "platform/x11/x11_accessibility.h"

#include "platform/x11/client_pids.h"

namespace vantorel::x11 {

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
        const auto w = static_cast<xcb_window_t>(element.ref);
        conn->intern({Atom::NET_WM_NAME, Atom::UTF8_STRING});
        Text net = conn->requestUtf8(w, conn->atom(Atom::NET_WM_NAME));
        Text name = conn->requestText(w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY);
        std::optional<std::string> title = net.get();
        if (!title)
            title = name.get();
        if (!title)
            return kAXErrorNoValue;
        value = std::move(*title);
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
