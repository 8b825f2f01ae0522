/*
 * Answers accessibility-style requests from what the window system reports about windows. Elements
 * are plain handles: an application's ref holds its process id, a window's its window number. Each
 * successful window read is remembered per thread for a short while, so the usual run of requests,
 * from frontmost application to focused window to title, position and size, can be served by one
 * read and describe one moment. The hit test fills the same memory, and its timeout is shared
 * between threads through an atomic.
 */
#include "spaces/accessibility_adapter.h"

#include "common/rounding.h"

#include <chrono>
#include <utility>

namespace vantorel {

namespace {

// The last window the window system described on this thread. The focused
// window is handed on once (the lookup asks for it right after the
// application); its attributes answer while the facts are fresh.
struct Remembered {
    // Tells adapters on the same thread apart; null marks an empty slot, which is fresh for no
    // adapter.
    const AccessibilityAdapter* owner = nullptr;
    std::chrono::steady_clock::time_point taken;
    WindowFacts facts;
    bool focusLeft = false;
};
// One slot per thread, so no lock is needed and one thread's lookup cannot disturb another's.
thread_local Remembered remembered;
constexpr auto kFreshFor = std::chrono::milliseconds(100);

void remember(const AccessibilityAdapter* owner, const WindowFacts& facts, bool focus) {
    remembered = {owner, std::chrono::steady_clock::now(), facts, focus};
}

// Age counts from the read itself; using the facts does not renew them. Facts read at 0 ms still
// serve at 90 ms but not at 101 ms.
bool fresh(const AccessibilityAdapter* owner) {
    return remembered.owner == owner &&
           std::chrono::steady_clock::now() - remembered.taken <= kFreshFor;
}

} // namespace

std::optional<int32_t> AccessibilityAdapter::frontmostApplicationPID() {
    // Emptied first, so that a failed read leaves no older window behind to be taken for the
    // current one.
    remembered = {};
    const auto focused = system_.focusedWindow();
    if (!focused || !focused.value() || !focused.value()->pid)
        return std::nullopt;
    remember(this, *focused.value(), true);
    return focused.value()->pid;
}

AXElement AccessibilityAdapter::createApplication(int32_t pid) {
    // Going through uint32_t avoids sign extension; focusedWindowOf compares in the same form and
    // getPid casts back.
    return {AXElement::Kind::application, static_cast<uint64_t>(static_cast<uint32_t>(pid))};
}

AXError AccessibilityAdapter::focusedWindowOf(const AXElement& application, AXValue& value) {
    std::optional<WindowFacts> focused;
    // The exchange uses up the hand-over, so a second request for the focused window asks the
    // window system again instead of repeating an old answer.
    if (fresh(this) && std::exchange(remembered.focusLeft, false)) {
        focused = remembered.facts;
    } else {
        const auto read = system_.focusedWindow();
        if (!read)
            return kAXErrorAPIDisabled;
        focused = read.value();
        // Stored without a hand-over, as this call is already delivering the window.
        if (focused)
            remember(this, *focused, false);
    }
    // The focused window counts as this application's only while it owns it.
    if (!focused || !focused->pid || static_cast<uint32_t>(*focused->pid) != application.ref)
        return kAXErrorNoValue;
    value = AXElement{AXElement::Kind::window, focused->windowID};
    return kAXErrorSuccess;
}

Result<std::optional<WindowFacts>, Unreachable> AccessibilityAdapter::facts(CGWindowID window,
                                                                            bool withFrame) {
    // Remembered facts that lack a frame still serve a title or process id, but a position or size
    // then needs a new read.
    if (fresh(this) && remembered.facts.windowID == window &&
        (!withFrame || remembered.facts.frame))
        return std::optional<WindowFacts>(remembered.facts);
    auto read = system_.window(window);
    if (read && read.value())
        remember(this, *read.value(), false);
    return read;
}

AXError AccessibilityAdapter::copyAttributeValue(const AXElement& element,
                                                 const std::string& attribute, AXValue& value) {
    // Cleared up front, so every failing path leaves the value absent rather than holding an
    // earlier answer.
    value = std::monostate{};
    if (element.kind == AXElement::Kind::application && attribute == axattr::focusedWindow)
        return focusedWindowOf(element, value);

    if (attribute == axattr::role) {
        switch (element.kind) {
        case AXElement::Kind::window:
            value = std::string(kAXWindowRole);
            break;
        case AXElement::Kind::application:
            value = std::string("AXApplication");
            break;
        case AXElement::Kind::systemWide:
        case AXElement::Kind::other:
            value = std::string("AXUnknown");
            break;
        }
        return kAXErrorSuccess;
    }
    if (attribute == axattr::parent)
        return kAXErrorNoValue; // the hit test hands out windows themselves

    // Refused before facts is called, so an unsupported attribute costs no request to the window
    // system.
    if (element.kind != AXElement::Kind::window ||
        (attribute != axattr::title && attribute != axattr::position && attribute != axattr::size))
        return kAXErrorAttributeUnsupported;

    const auto known = facts(static_cast<CGWindowID>(element.ref), attribute != axattr::title);
    if (!known || !known.value())
        return kAXErrorCannotComplete; // no answer, or the window went away
    const WindowFacts& w = *known.value();
    if (attribute == axattr::title) {
        value = w.title;
        return kAXErrorSuccess;
    }
    if (!w.frame)
        return kAXErrorCannotComplete;
    if (attribute == axattr::position)
        value = AXPoint{w.frame->x, w.frame->y};
    else
        value = AXSize{w.frame->width, w.frame->height};
    return kAXErrorSuccess;
}

AXError AccessibilityAdapter::getWindow(const AXElement& element, uint32_t& windowID) {
    if (element.kind != AXElement::Kind::window)
        return kAXErrorFailure;
    windowID = static_cast<uint32_t>(element.ref);
    return kAXErrorSuccess;
}

AXError AccessibilityAdapter::setMessagingTimeout(const AXElement&, float seconds) {
    // Written as a negation so that NaN is refused too.
    if (!(seconds > 0))
        return kAXErrorIllegalArgument;
    // The element is ignored: the limit holds for all later hit tests of this adapter. 0.25 s
    // becomes 250 ms, and the floor of 1 keeps a tiny value from turning into a zero wait. Relaxed
    // order suffices because no other data depends on this number.
    timeoutMs_.store(std::max<long>(1, roundToLong(seconds * 1000.0)), std::memory_order_relaxed);
    return kAXErrorSuccess;
}

AXError AccessibilityAdapter::copyElementAtPosition(const AXElement& element, float x, float y,
                                                    AXElement& found) {
    if (element.kind != AXElement::Kind::systemWide)
        return kAXErrorIllegalArgument;
    const auto hit = system_.windowAt(
        x, y, std::chrono::milliseconds(timeoutMs_.load(std::memory_order_relaxed)));
    if (!hit)
        return kAXErrorCannotComplete;
    if (!hit.value()) {
        // An empty spot is a success, not an error: the caller gets an element whose role reads
        // "AXUnknown" and which has no parent.
        found = {AXElement::Kind::other, 0};
        return kAXErrorSuccess;
    }
    // Lets the caller's next questions about this window, such as its process id or frame, be
    // answered without another read.
    remember(this, *hit.value(), false);
    found = {AXElement::Kind::window, hit.value()->windowID};
    return kAXErrorSuccess;
}

AXError AccessibilityAdapter::getPid(const AXElement& element, int32_t& pid) {
    if (element.kind == AXElement::Kind::application) {
        pid = static_cast<int32_t>(element.ref);
        return kAXErrorSuccess;
    }
    if (element.kind != AXElement::Kind::window)
        return kAXErrorFailure;
    // No frame is needed here, so remembered facts without one will do.
    const auto known = facts(static_cast<CGWindowID>(element.ref), false);
    if (!known || !known.value() || !known.value()->pid)
        return kAXErrorFailure;
    pid = *known.value()->pid;
    return kAXErrorSuccess;
}

} // namespace vantorel
