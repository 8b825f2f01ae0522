#pragma once
// The window under a point, through the accessibility seam: its application,
// window number, title and frame. Every request carries a bounded wait.

#include "spaces/accessibility.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vantorel {

struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
    double minY() const { return y; }
    // Minimum edges inside, maximum edges outside.
    bool contains(AXPoint p) const {
        return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height;
    }
    bool operator==(const Rect&) const = default;
};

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
std::optional<AXElement> ancestorWindow(const AXElement& element);
std::optional<Rect> frame(const AXElement& element);
std::optional<std::string> string(const AXElement& element, const std::string& attribute);

} // namespace WindowHitTest
} // namespace vantorel
