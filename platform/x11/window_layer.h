#pragma once
// A managed window's stacking layer, from its _NET_WM_WINDOW_TYPE and
// _NET_WM_STATE: 0 is the normal layer (normal, dialog and utility windows,
// and windows that name no type); panels, the desktop, toolbars, menus,
// splash screens, notifications and always-on-top windows lie elsewhere.
// The window list lists only the normal layer, and a click picks only there.

#include "platform/x11/connection.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace vantorel::x11 {

// Bound of the type and state lists: a handful of atoms each.
inline constexpr uint32_t kMaxAtomList = 64;

// The atoms layerFor() compares with, in one round trip.
void internLayerAtoms(const Connection& conn);

// Both reads of one window, in flight together.
struct LayerRequest {
    Cardinals types, states;
};
LayerRequest requestLayer(const Connection& conn, xcb_window_t w);

// An unreadable list counts as an empty one.
int64_t layerFor(const Connection& conn, const std::optional<std::vector<uint32_t>>& types,
                 const std::optional<std::vector<uint32_t>>& states);

} // namespace vantorel::x11
