#pragma once
// Where our own windows (the picker, the Grid) go on a window system that
// lets no client place itself (sway: a Wayland client cannot): the window
// system places them once they are shown. Where windows place themselves
// (X11) the default stands: it places nothing and the views move themselves.
// Main thread only.

#include <functional>
#include <string>

namespace vantorel {

struct PlacementRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const PlacementRect&) const = default;
};

class WindowPlacement {
  public:
    enum class Outcome {
        placed,
        notShown, // not mapped yet, or not yet taking its place: ask again a little later
        failed,   // logged; the window stays where the window system put it
    };
    // Where the window goes: its outer size (frame included), the pointer and
    // the work area of the display under the pointer -> its outer top-left.
    using Where = std::function<std::pair<int, int>(int width, int height, int pointerX,
                                                    int pointerY, const PlacementRect& area)>;

    virtual ~WindowPlacement() = default;
    // True when the views must leave their placement to this seam.
    virtual bool placesWindows() const = 0;
    // Floats this process's window titled exactly `title`, places it by
    // `where` and gives it the keyboard.
    virtual Outcome placeAtPointer(const std::string& title, const Where& where) = 0;
    // Floats this process's window titled exactly `title`, `width` by
    // `height` (without its frame), centred on its display.
    virtual Outcome placeCentred(const std::string& title, int width, int height) = 0;
};

WindowPlacement& windowPlacement();
// Null restores the default. The caller keeps `placement` alive.
void installWindowPlacement(WindowPlacement* placement);

} // namespace vantorel
