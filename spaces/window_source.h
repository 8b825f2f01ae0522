#pragma once
// The window that has the keyboard focus in the frontmost application.

#include "common/result.h"
#include "spaces/accessibility.h"
#include "spaces/window_server.h"

#include <cstdint>
#include <string>

namespace vantorel {

struct FocusedWindow {
    int32_t pid = 0;
    CGWindowID windowID = 0;
    std::string title;
};

namespace WindowSource {

class Failure {
  public:
    enum class Kind { noFocusedWindow, windowIDUnavailable, noFrontmostApp, axDenied };

    static Failure noFocusedWindow(int32_t pid) { return {Kind::noFocusedWindow, pid}; }
    static Failure windowIDUnavailable(int32_t pid) { return {Kind::windowIDUnavailable, pid}; }
    static Failure noFrontmostApp() { return {Kind::noFrontmostApp, 0}; }
    static Failure axDenied() { return {Kind::axDenied, 0}; }

    Kind kind() const { return kind_; }
    int32_t pid() const { return pid_; }
    // The printed form: the case name, with its payload in parentheses.
    std::string printed() const;

    bool operator==(const Failure&) const = default;

  private:
    Failure(Kind kind, int32_t pid) : kind_(kind), pid_(pid) {}
    Kind kind_;
    int32_t pid_;
};

Result<FocusedWindow, Failure> focused();

Result<AXElement, Failure> copyAttr(const AXElement& element, const std::string& attribute,
                                    int32_t pid);
std::string copyString(const AXElement& element, const std::string& attribute);

} // namespace WindowSource

} // namespace vantorel
