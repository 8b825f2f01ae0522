#pragma once
// _NET_WM_ICON: the icons a window carries itself, each its width, its
// height and then its pixels (ARGB, one CARDINAL each), one after another.
// Another client writes it: sizes may lie and the list may end mid-icon.

#include "platform/x11/connection.h"
#include "spaces/window_system.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

namespace vantorel::x11 {

// At most this much of the property is read (1 MiB): every common size of an
// icon together, 16 to 256 pixels square, fits.
inline constexpr uint32_t kMaxIconValues = 1u << 18;
// An icon wider or taller than this is taken as a lie.
inline constexpr uint32_t kMaxIconSide = 1024;

// Of the whole icons in `values`, the one nearest `size` pixels square: the
// smallest at least that large, else the largest. The list ends at the first
// icon with an impossible size or cut short.
std::optional<IconImage> nearestIcon(std::span<const uint32_t> values, uint32_t size);

// The window's icon nearest `size`; none when it has none, or no answer comes
// by `timeout`.
std::optional<IconImage> readWindowIcon(const Connection& conn, xcb_window_t window, uint32_t size,
                                        std::chrono::milliseconds timeout);

} // namespace vantorel::x11
