#pragma once
// The window under a point, through the accessibility seam: its application,
// window number, title and frame. Every request carries a bounded wait.

#include "spaces/accessibility.h"
#include "spaces/window_system.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vantorel {

struct WindowHit {
    int32_t pid = 0;       // 0 when it cannot be read
    uint32_t windowID = 0; // never 0
    std::string title;     // empty when it cannot be read
    Rect frame;            // global coordinates; its minimum y is the top edge
};

namespace WindowHitTest {

// How long one accessibility request may wait for its answer.
inline constexpr float kMessagingTimeout = 0.25f;
// The element itself and at most this many ancestors are examined.
inline constexpr int kMaxParents = 7;

std::optional<WindowHit> at(AXPoint p);
// The window `windowID` as a hit, when it is one the window list shows.
std::optional<WindowHit> of(uint32_t windowID);
std::optional<AXElement> ancestorWindow(const AXElement& element);
// A window element's hit: its frame, owner and title.
std::optional<WindowHit> described(const AXElement& window);
std::optional<Rect> frame(const AXElement& element);
std::optional<std::string> string(const AXElement& element, const std::string& attribute);

} // namespace WindowHitTest
} // namespace vantorel
