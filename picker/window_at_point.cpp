/*
 * Turns a screen point or a window id into a WindowHit through accessibility requests. at() finds
 * the element at the point, climbs to its window and has described() read it; of() goes to
 * described() directly. Without a window, a frame or a window id there is no hit, while an
 * unreadable owner or title only leaves its field empty.
 */
#include "picker/window_at_point.h"

#include "common/log.h"
#include "spaces/window_enum.h"

namespace vantorel::WindowHitTest {

std::optional<WindowHit> at(AXPoint p) {
    Accessibility& ax = accessibility();
    const AXElement systemWide = ax.createSystemWide();
    ax.setMessagingTimeout(systemWide, kMessagingTimeout);

    AXElement element{};
    if (ax.copyElementAtPosition(systemWide, static_cast<float>(p.x), static_cast<float>(p.y),
                                 element) != kAXErrorSuccess)
        return std::nullopt;
    const std::optional<AXElement> window = ancestorWindow(element);
    if (!window)
        return std::nullopt;
    return described(*window);
}

std::optional<WindowHit> of(uint32_t windowID) {
    // An id the window list doesn't have ends here, before any accessibility request.
    if (WindowEnum::among({windowID}).empty())
        return std::nullopt;
    return described({AXElement::Kind::window, windowID});
}

std::optional<WindowHit> described(const AXElement& window) {
    Accessibility& ax = accessibility();
    const std::optional<Rect> rect = frame(window);
    if (!rect)
        return std::nullopt;

    int32_t pid = 0;
    if (ax.getPid(window, pid) != kAXErrorSuccess)
        pid = 0;
    uint32_t windowID = 0;
    // An id of 0 counts as a failure too, which keeps WindowHit::windowID nonzero.
    if (ax.getWindow(window, windowID) != kAXErrorSuccess || windowID == 0) {
        Log::general.error(
            "tap: AX window under click has no window id (pid=" + std::to_string(pid) + ")");
        return std::nullopt;
    }
    return WindowHit{pid, windowID, string(window, axattr::title).value_or(""), *rect};
}

std::optional<AXElement> ancestorWindow(const AXElement& element) {
    Accessibility& ax = accessibility();
    AXElement current = element;
    for (int parents = 0;; ++parents) {
        // Each ancestor is an element of its own and gets the timeout before its first request.
        ax.setMessagingTimeout(current, kMessagingTimeout);
        // An unreadable role compares unequal, so the climb just goes on to the parent.
        if (string(current, axattr::role) == std::string(kAXWindowRole))
            return current;
        AXValue parent;
        if (ax.copyAttributeValue(current, axattr::parent, parent) != kAXErrorSuccess)
            return std::nullopt;
        const AXElement* next = std::get_if<AXElement>(&parent);
        if (!next)
            return std::nullopt;
        // Checked after the role: the element and seven ancestors are examined, then the climb
        // stops, even if the parents form a loop.
        if (parents == kMaxParents)
            return std::nullopt;
        current = *next;
    }
}

std::optional<Rect> frame(const AXElement& element) {
    Accessibility& ax = accessibility();
    AXValue position;
    if (ax.copyAttributeValue(element, axattr::position, position) != kAXErrorSuccess)
        return std::nullopt;
    AXValue size;
    if (ax.copyAttributeValue(element, axattr::size, size) != kAXErrorSuccess)
        return std::nullopt;
    // A successful answer may still hold another type, which gives no frame.
    const AXPoint* origin = std::get_if<AXPoint>(&position);
    const AXSize* extent = std::get_if<AXSize>(&size);
    if (!origin || !extent)
        return std::nullopt;
    return Rect{origin->x, origin->y, extent->width, extent->height};
}

std::optional<std::string> string(const AXElement& element, const std::string& attribute) {
    AXValue value;
    if (accessibility().copyAttributeValue(element, attribute, value) != kAXErrorSuccess)
        return std::nullopt;
    if (const std::string* text = std::get_if<std::string>(&value))
        return *text;
    return std::nullopt;
}

} // namespace vantorel::WindowHitTest
