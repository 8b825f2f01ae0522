#pragma once
// Hands a shown window's placement to the window system where it places our
// windows (windowPlacement(), spaces/window_placement.h): it can do so only
// once the window has mapped, which happens on the event loop after show().

#include "spaces/window_placement.h"

#include <QWidget>
#include <functional>

namespace vantorel {

// Calls `attempt` on the event loop until it no longer answers notShown, the
// window is hidden or deleted, or about three seconds have passed.
void placeOnceMapped(QWidget* window, std::function<WindowPlacement::Outcome()> attempt);

} // namespace vantorel
