#pragma once
// The accessibility seam on sway: the frontmost application is the process of
// the focused container, its focused window that container (element ref: the
// con_id). A window's position and size are its frame, title bar included;
// the element at a point is the window shown there, floating ones first.
// Without a usable sway connection every read is refused, as for a process
// without accessibility rights.
//
// The focused-window lookup (frontmost application, its focused window, that
// window's title) reads sway's tree once: the first call's tree answers the
// two that follow on the same thread, each once and within a moment.

#include "platform/sway/sway_connection.h"
#include "spaces/accessibility.h"

namespace vantorel::sway {

class SwayAccessibility final : public Accessibility {
  public:
    explicit SwayAccessibility(SwayConnection* conn = nullptr)
        : conn_(conn ? *conn : SwayConnection::shared()) {}

    std::optional<int32_t> frontmostApplicationPID() override;
    AXElement createApplication(int32_t pid) override;
    AXError copyAttributeValue(const AXElement& element, const std::string& attribute,
                               AXValue& value) override;
    AXError getWindow(const AXElement& element, uint32_t& windowID) override;

    AXElement createSystemWide() override;
    AXError setMessagingTimeout(const AXElement& element, float seconds) override;
    AXError copyElementAtPosition(const AXElement& element, float x, float y,
                                  AXElement& found) override;
    AXError getPid(const AXElement& element, int32_t& pid) override;

  private:
    SwayConnection& conn_;
};

} // namespace vantorel::sway
