#pragma once
// The accessibility seam: the frontmost application and the attributes of its
// elements, as the focused-window lookup reads them. Called from any thread:
// the title-bar tap's hit test runs on the tap's thread.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace vantorel {

using AXError = int32_t;
inline constexpr AXError kAXErrorSuccess = 0;
inline constexpr AXError kAXErrorFailure = -25200;
inline constexpr AXError kAXErrorIllegalArgument = -25201;
// No answer in time, or the element went away.
inline constexpr AXError kAXErrorCannotComplete = -25204;
inline constexpr AXError kAXErrorAttributeUnsupported = -25205;
inline constexpr AXError kAXErrorNoValue = -25212;
// The accessibility interface is refused to this process.
inline constexpr AXError kAXErrorAPIDisabled = -25211;

// An accessibility element: an application (by process id), one of its
// windows, the whole desktop (system-wide) or some other element on screen
// (the hit test's elements that are no window). A plain handle; it owns
// nothing that needs releasing.
struct AXElement {
    enum class Kind { application, window, systemWide, other };
    Kind kind;
    uint64_t ref;
    bool operator==(const AXElement&) const = default;
};

// Accessibility values: a position and a size in global screen coordinates
// (origin top-left of the primary display, y growing downward).
struct AXPoint {
    double x = 0, y = 0;
    bool operator==(const AXPoint&) const = default;
};
struct AXSize {
    double width = 0, height = 0;
    bool operator==(const AXSize&) const = default;
};

// An attribute's value: absent, an element, a string, or a point or size.
using AXValue = std::variant<std::monostate, AXElement, std::string, AXPoint, AXSize>;

namespace axattr {
inline constexpr const char* focusedWindow = "AXFocusedWindow";
inline constexpr const char* title = "AXTitle";
inline constexpr const char* role = "AXRole";
inline constexpr const char* parent = "AXParent";
inline constexpr const char* position = "AXPosition";
inline constexpr const char* size = "AXSize";
} // namespace axattr

// The role of a window element.
inline constexpr const char* kAXWindowRole = "AXWindow";

class Accessibility {
  public:
    virtual ~Accessibility() = default;

    // The process id of the frontmost application; empty when there is none.
    virtual std::optional<int32_t> frontmostApplicationPID() = 0;
    virtual AXElement createApplication(int32_t pid) = 0;
    virtual AXError copyAttributeValue(const AXElement& element, const std::string& attribute,
                                       AXValue& value) = 0;
    // The window-server number of a window element.
    virtual AXError getWindow(const AXElement& element, uint32_t& windowID) = 0;

    // The hit test's operations. The defaults refuse, as for a process
    // without accessibility rights.
    virtual AXElement createSystemWide() { return {AXElement::Kind::systemWide, 0}; }
    // No later request to `element` (or to what is found through it) waits
    // longer than `seconds` for an answer.
    virtual AXError setMessagingTimeout(const AXElement& /*element*/, float /*seconds*/) {
        return kAXErrorSuccess;
    }
    // The deepest element at (x, y), asked of the system-wide element.
    virtual AXError copyElementAtPosition(const AXElement& /*element*/, float /*x*/, float /*y*/,
                                          AXElement& /*found*/) {
        return kAXErrorAPIDisabled;
    }
    // The process id of an element's application.
    virtual AXError getPid(const AXElement& /*element*/, int32_t& /*pid*/) {
        return kAXErrorAPIDisabled;
    }
};

Accessibility& accessibility();
void installAccessibility(Accessibility* impl);

} // namespace vantorel
