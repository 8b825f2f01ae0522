/*
 * Finds the focused window by going from the frontmost pid to its application element, then to the
 * window element, its id and its title. The first step that fails ends the lookup with its own
 * Failure, except the title, which just stays empty.
 */
#include "spaces/window_source.h"

namespace vantorel::WindowSource {

std::string Failure::printed() const {
    switch (kind_) {
    case Kind::noFocusedWindow:
        return "noFocusedWindow(pid: " + std::to_string(pid_) + ")";
    case Kind::windowIDUnavailable:
        return "windowIDUnavailable(pid: " + std::to_string(pid_) + ")";
    case Kind::noFrontmostApp:
        return "noFrontmostApp";
    case Kind::axDenied:
        return "axDenied";
    }
    return {};
}

Result<AXElement, Failure> copyAttr(const AXElement& element, const std::string& attribute,
                                    int32_t pid) {
    AXValue value;
    const AXError err = accessibility().copyAttributeValue(element, attribute, value);
    // Kept apart because every other error, and a value that is not an element, ends as
    // noFocusedWindow, whatever attribute was asked for.
    if (err == kAXErrorAPIDisabled)
        return Failed{Failure::axDenied()};
    if (err == kAXErrorSuccess)
        if (const AXElement* e = std::get_if<AXElement>(&value))
            return *e;
    return Failed{Failure::noFocusedWindow(pid)};
}

std::string copyString(const AXElement& element, const std::string& attribute) {
    AXValue value;
    if (accessibility().copyAttributeValue(element, attribute, value) != kAXErrorSuccess)
        return {};
    const std::string* s = std::get_if<std::string>(&value);
    return s ? *s : std::string();
}

Result<FocusedWindow, Failure> focused() {
    Accessibility& ax = accessibility();
    const std::optional<int32_t> pid = ax.frontmostApplicationPID();
    if (!pid)
        return Failed{Failure::noFrontmostApp()};

    const AXElement app = ax.createApplication(*pid);
    auto window = copyAttr(app, axattr::focusedWindow, *pid);
    if (!window)
        return Failed{window.error()};

    // An id of 0 counts as a failure even when the call succeeds, so a returned FocusedWindow
    // never carries 0.
    CGWindowID wid = 0;
    if (ax.getWindow(window.value(), wid) != kAXErrorSuccess || wid == 0)
        return Failed{Failure::windowIDUnavailable(*pid)};

    return FocusedWindow{*pid, wid, copyString(window.value(), axattr::title)};
}

} // namespace vantorel::WindowSource
