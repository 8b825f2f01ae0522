#pragma once
// The accessibility seam on X11: the frontmost application is the process that
// owns _NET_ACTIVE_WINDOW, and its focused window is that window.

#include "platform/x11/connection.h"
#include "spaces/accessibility.h"

namespace vantorel::x11 {

class X11Accessibility final : public Accessibility {
public:
    // Uses `conn` when given, else the process's shared connection.
    explicit X11Accessibility(Connection* conn = nullptr) : conn_(conn) {}

    // Without a usable X connection nothing is frontmost: the answer is empty.
    std::optional<int32_t> frontmostApplicationPID() override;
    AXElement createApplication(int32_t pid) override;
    // Without a usable X connection every attribute read is refused
    // (kAXErrorAPIDisabled), as for a process without accessibility rights.
    AXError copyAttributeValue(const AXElement& element, const std::string& attribute,
                               AXValue& value) override;
    AXError getWindow(const AXElement& element, uint32_t& windowID) override;

private:
    Connection* connection() const;
    std::optional<xcb_window_t> activeWindow(const Connection& conn) const;
    ConnectionRef conn_;
};

} // namespace vantorel::x11
