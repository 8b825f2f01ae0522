#pragma once
// The accessibility seam: the frontmost application and the attributes of its
// elements, as the focused-window lookup reads them.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace vantorel {

using AXError = int32_t;
inline constexpr AXError kAXErrorSuccess = 0;
inline constexpr AXError kAXErrorFailure = -25200;
inline constexpr AXError kAXErrorAttributeUnsupported = -25205;
inline constexpr AXError kAXErrorNoValue = -25212;
// The accessibility interface is refused to this process.
inline constexpr AXError kAXErrorAPIDisabled = -25211;

// An accessibility element: an application (by process id) or one of its
// windows. A plain handle; it owns nothing that needs releasing.
struct AXElement {
    enum class Kind { application, window };
    Kind kind;
    uint64_t ref;
    bool operator==(const AXElement&) const = default;
};

// An attribute's value: absent, an element or a string.
using AXValue = std::variant<std::monostate, AXElement, std::string>;

namespace axattr {
inline constexpr const char* focusedWindow = "AXFocusedWindow";
inline constexpr const char* title = "AXTitle";
} // namespace axattr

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
};

Accessibility& accessibility();
void installAccessibility(Accessibility* impl);

} // namespace vantorel
