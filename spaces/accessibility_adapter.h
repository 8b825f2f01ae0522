#pragma once
// The accessibility seam over a WindowSystem. The focused-window lookup and
// the hit test ask for one attribute at a time; the window system answers
// each question whole (the focused window with its owner and title, the
// window at a point with its frame). What it answered is kept for a moment,
// on the asking thread, so that the attribute reads that follow cost nothing.
//
// Elements: an application is its process id, a window its id; the hit test
// finds windows only (its "other" elements have no parent), so the window
// list's windows are the only elements with the window role.

#include "spaces/accessibility.h"
#include "spaces/window_system.h"

#include <atomic>

namespace vantorel {

class AccessibilityAdapter final : public Accessibility {
  public:
    explicit AccessibilityAdapter(WindowSystem& system) : system_(system) {}

    // Nothing is frontmost when the window system cannot be asked.
    std::optional<int32_t> frontmostApplicationPID() override;
    AXElement createApplication(int32_t pid) override;
    AXError copyAttributeValue(const AXElement& element, const std::string& attribute,
                               AXValue& value) override;
    AXError getWindow(const AXElement& element, uint32_t& windowID) override;

    AXError setMessagingTimeout(const AXElement& element, float seconds) override;
    AXError copyElementAtPosition(const AXElement& element, float x, float y,
                                  AXElement& found) override;
    AXError getPid(const AXElement& element, int32_t& pid) override;

  private:
    // What is known of `window`: kept from the last answer when fresh, else
    // asked again (the frame too when `withFrame`).
    Result<std::optional<WindowFacts>, Unreachable> facts(CGWindowID window, bool withFrame);
    AXError focusedWindowOf(const AXElement& application, AXValue& value);

    WindowSystem& system_;
    // Atomic: the title-bar tap runs hit tests on a thread of its own.
    std::atomic<int64_t> timeoutMs_{250};
};

} // namespace vantorel
