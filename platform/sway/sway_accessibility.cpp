/*
 * Answers accessibility queries from sway's window tree. Elements are plain values, a kind and a
 * number, so nothing is held open between calls: a query about a window looks its id up again in a
 * newly read tree and reports an error once it is gone. The exception is a per-thread snapshot
 * that frontmostApplicationPID fills and copyAttributeValue uses up, first for the focused window,
 * then for its title. A tree that cannot be read becomes kAXErrorAPIDisabled, or no pid.
 */
#include "platform/sway/sway_accessibility.h"

#include "common/rounding.h"

#include <chrono>

namespace vantorel::sway {

namespace {

// What the focused-window lookup needs of the tree it read first.
struct FocusSnapshot {
    const SwayAccessibility* owner = nullptr;
    std::chrono::steady_clock::time_point taken;
    std::optional<View> focused;
    bool windowLeft = false; // the application's focused window, once
    bool titleLeft = false;  // the title of `focused`, once
};
// One per thread, so no lock is needed; `owner` keeps one instance from using another's snapshot.
thread_local FocusSnapshot focusSnapshot;
constexpr auto kSnapshotLifetime = std::chrono::milliseconds(100);

// A cleared snapshot has a null owner and so is never fresh, whatever its time says.
bool snapshotFresh(const SwayAccessibility* owner) {
    return focusSnapshot.owner == owner &&
           std::chrono::steady_clock::now() - focusSnapshot.taken <= kSnapshotLifetime;
}

} // namespace

std::optional<int32_t> SwayAccessibility::frontmostApplicationPID() {
    // Cleared before the read, so that a failed lookup leaves no earlier window to answer the next
    // calls.
    focusSnapshot = {};
    const std::optional<Tree> tree = conn_.tree();
    if (!tree || !tree->focusedView)
        return std::nullopt;
    const View* v = tree->view(*tree->focusedView);
    if (!v)
        return std::nullopt;
    focusSnapshot = {this, std::chrono::steady_clock::now(), *v, true, true};
    return v->pid;
}

AXElement SwayAccessibility::createApplication(int32_t pid) {
    // The cast through uint32_t stops sign extension: pid -1 becomes 4294967295, the same form the
    // focused-window check compares with.
    return {AXElement::Kind::application, static_cast<uint64_t>(static_cast<uint32_t>(pid))};
}

AXError SwayAccessibility::copyAttributeValue(const AXElement& element,
                                              const std::string& attribute, AXValue& value) {
    // Emptied first, so the caller finds no old value after an error.
    value = std::monostate{};
    if (element.kind == AXElement::Kind::application && attribute == axattr::focusedWindow) {
        std::optional<View> focused;
        // The exchange spends the window answer even if the pid check below fails; a second query
        // reads the tree. `focused` stays for the title.
        if (snapshotFresh(this) && std::exchange(focusSnapshot.windowLeft, false)) {
            focused = focusSnapshot.focused;
        } else {
            const std::optional<Tree> tree = conn_.tree();
            if (!tree)
                return kAXErrorAPIDisabled;
            if (tree->focusedView)
                if (const View* v = tree->view(*tree->focusedView))
                    focused = *v;
        }
        // The focused container counts only while this application owns it.
        if (!focused || static_cast<uint32_t>(focused->pid) != element.ref)
            return kAXErrorNoValue;
        value = AXElement{AXElement::Kind::window, focused->id};
        return kAXErrorSuccess;
    }

    // The role follows from the kind alone, so a window already closed still has one.
    if (attribute == axattr::role) {
        if (element.kind == AXElement::Kind::window)
            value = std::string(kAXWindowRole);
        else if (element.kind == AXElement::Kind::application)
            value = std::string("AXApplication");
        else
            value = std::string("AXUnknown");
        return kAXErrorSuccess;
    }

    if (element.kind != AXElement::Kind::window)
        return kAXErrorAttributeUnsupported;
    if (attribute != axattr::title && attribute != axattr::position && attribute != axattr::size)
        return kAXErrorAttributeUnsupported;

    std::optional<View> view;
    // Only the title of the very window in the snapshot is taken from it; position and size always
    // come from a new tree.
    if (attribute == axattr::title && snapshotFresh(this) && focusSnapshot.titleLeft &&
        focusSnapshot.focused && focusSnapshot.focused->id == element.ref) {
        view = focusSnapshot.focused;
        focusSnapshot = {};
    } else {
        const std::optional<Tree> tree = conn_.tree();
        if (!tree)
            return kAXErrorAPIDisabled;
        if (const View* v = tree->view(static_cast<uint32_t>(element.ref)))
            view = *v;
    }
    if (!view)
        return kAXErrorCannotComplete; // the window went away
    if (attribute == axattr::title) {
        if (!view->title)
            return kAXErrorNoValue;
        value = *view->title;
    } else if (attribute == axattr::position) {
        value = AXPoint{view->frame.x, view->frame.y};
    } else {
        value = AXSize{view->frame.width, view->frame.height};
    }
    return kAXErrorSuccess;
}

AXError SwayAccessibility::getWindow(const AXElement& element, uint32_t& windowID) {
    if (element.kind != AXElement::Kind::window)
        return kAXErrorFailure;
    windowID = static_cast<uint32_t>(element.ref);
    return kAXErrorSuccess;
}

AXElement SwayAccessibility::createSystemWide() {
    return {AXElement::Kind::systemWide, 0};
}

AXError SwayAccessibility::setMessagingTimeout(const AXElement&, float seconds) {
    // Written as a negation so that NaN is refused too.
    if (!(seconds > 0))
        return kAXErrorIllegalArgument;
    // The element is ignored: the limit applies to the whole connection. 0.0001 s rounds to 0 ms
    // and is raised to 1.
    conn_.setTimeout(std::chrono::milliseconds(std::max<long>(1, roundToLong(seconds * 1000.0))));
    return kAXErrorSuccess;
}

AXError SwayAccessibility::copyElementAtPosition(const AXElement& element, float x, float y,
                                                 AXElement& found) {
    if (element.kind != AXElement::Kind::systemWide)
        return kAXErrorIllegalArgument;
    const std::optional<Tree> tree = conn_.tree();
    if (!tree)
        return kAXErrorAPIDisabled;
    // A point with no window is still a success, with an element of kind `other`.
    if (const View* v = tree->viewAt(x, y))
        found = {AXElement::Kind::window, v->id};
    else
        found = {AXElement::Kind::other, 0};
    return kAXErrorSuccess;
}

AXError SwayAccessibility::getPid(const AXElement& element, int32_t& pid) {
    // An application's ref is its pid, so this needs no tree and does not show that the process
    // still runs.
    if (element.kind == AXElement::Kind::application) {
        pid = static_cast<int32_t>(element.ref);
        return kAXErrorSuccess;
    }
    if (element.kind != AXElement::Kind::window)
        return kAXErrorFailure;
    const std::optional<Tree> tree = conn_.tree();
    if (!tree)
        return kAXErrorAPIDisabled;
    const View* v = tree->view(static_cast<uint32_t>(element.ref));
    if (!v)
        return kAXErrorFailure;
    pid = v->pid;
    return kAXErrorSuccess;
}

} // namespace vantorel::sway
