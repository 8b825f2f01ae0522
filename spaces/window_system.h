#pragma once
// What a window system implements for Vantorel: typed operations in its own
// terms, nothing more. The core reads and drives the desktop through these
// three interfaces only; the adapters beside the seams the core is written
// against (window_server_adapter.h, accessibility_adapter.h,
// hotkeys/hot_key_adapter.h, hotkeys/event_tap_adapter.h) turn them into
// those seams' shapes once, for every window system.

#include "common/result.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vantorel {

using CGSSpaceID = uint64_t;
using CGWindowID = uint32_t;

// A rectangle in global coordinates: origin top-left of the primary display,
// y growing downward.
struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
    double minY() const { return y; }
    // Minimum edges inside, maximum edges outside.
    bool contains(double px, double py) const {
        return px >= x && px < x + width && py >= y && py < y + height;
    }
    bool operator==(const Rect&) const = default;
};

struct SpaceEntry {
    CGSSpaceID id = 0; // never 0; stable while the Space exists
    std::string name;  // may be empty; may hold bytes that are not UTF-8
    bool operator==(const SpaceEntry&) const = default;
};

struct DisplayEntry {
    std::string identifier;         // unique among the displays: ":3.0", "HEADLESS-1"
    std::vector<SpaceEntry> spaces; // in the window system's order
    CGSSpaceID current = 0;         // the Space the display shows; 0 when unknown
    bool operator==(const DisplayEntry&) const = default;
};

// One window of the window list: what choosing the user's windows and naming
// them takes.
struct WindowListing {
    CGWindowID windowID = 0;
    std::optional<int32_t> pid;
    // 0 for an ordinary window; panels and docks above, the desktop far below.
    int64_t layer = 0;
    // The frame's size, decorations included. Where the window is at least
    // 100 by 100 without them, they may be left out: the list asks no more.
    double width = 0, height = 0;
    double alpha = 1;
    std::string ownerName, title; // may be empty when read without names
    std::vector<CGSSpaceID> spaceIDs;
    // The name its application's desktop entry goes by, where the window
    // system tells it (sway's app_id, GNOME's app id without ".desktop", the
    // X class); read with the names.
    std::string appID{};
};

// A window's own icon: width * height pixels, row by row, each 0xAARRGGBB
// (alpha not premultiplied).
struct IconImage {
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> argb;
};

// A window as the focused-window lookup and the hit test know it.
struct WindowFacts {
    CGWindowID windowID = 0;    // never 0
    std::optional<int32_t> pid; // its owning process, where known
    std::string title;          // empty when it has none
    std::optional<Rect> frame;  // decorations included; left out where not asked for
};

// The window system could not be asked (no connection, or no answer in time).
struct Unreachable {};

// Reading the desktop. Called from any thread: the title-bar click's hit test
// may run on a thread of its own.
class WindowSystem {
  public:
    virtual ~WindowSystem() = default;

    // Every display with its Spaces, in the order they are numbered; empty
    // when the window system gives nothing.
    virtual std::optional<std::vector<DisplayEntry>> displays() = 0;
    // The Space that has the focus; 0 when unknown.
    virtual CGSSpaceID activeSpace() = 0;
    // The Spaces `window` lies on (none for a window on no Space); empty when
    // it cannot be read or the window does not exist.
    virtual std::optional<std::vector<CGSSpaceID>> spacesOf(CGWindowID window) = 0;

    // The windows, front-most first, each with its Spaces. Without names the
    // owner names, titles and places may be left out: reading the titles is
    // most of a long list's cost.
    virtual std::optional<std::vector<WindowListing>> windows(bool withNames) = 0;
    // windows() for `among` alone: those of them the list holds, in its order.
    virtual std::optional<std::vector<WindowListing>>
    windowsAmong(const std::vector<CGWindowID>& among, bool withNames) {
        std::optional<std::vector<WindowListing>> listed = windows(withNames);
        if (listed)
            std::erase_if(*listed, [&](const WindowListing& w) {
                return std::find(among.begin(), among.end(), w.windowID) == among.end();
            });
        return listed;
    }
    // The ids of the window list, front-most first, without reading the
    // windows themselves. Empty (the default) where that costs about what the
    // list does.
    virtual std::optional<std::vector<CGWindowID>> windowOrder() { return std::nullopt; }
    // windows() in two steps, for a caller with other work while the window
    // system answers: the requests go out now, the returned call reads the
    // answers (once). By default the list is read at once.
    virtual std::function<std::optional<std::vector<WindowListing>>()>
    requestWindows(bool withNames) {
        return [list = windows(withNames)]() mutable { return std::move(list); };
    }

    // The window that has the keyboard focus, with its owner and title (its
    // frame may be left out); none when no window has it.
    virtual Result<std::optional<WindowFacts>, Unreachable> focusedWindow() = 0;
    // The window the window list would list (a managed window of the
    // ordinary layer) at (x, y), its decorations included; none when the
    // point is on anything else. No request waits longer than `timeout`.
    virtual Result<std::optional<WindowFacts>, Unreachable>
    windowAt(double x, double y, std::chrono::milliseconds timeout) = 0;
    // One window, frame included; none when it does not exist.
    virtual Result<std::optional<WindowFacts>, Unreachable> window(CGWindowID window) = 0;

    // The icon `window` carries itself, the one nearest `size` pixels square
    // (the smallest at least that large, else the largest); none where the
    // window has none, or the window system keeps icons with the
    // applications (their desktop entries, found by WindowListing::appID).
    virtual std::optional<IconImage> windowIcon(CGWindowID window, uint32_t size) {
        (void)window;
        (void)size;
        return std::nullopt;
    }
};

// The keys of the global shortcuts.
enum class Key : uint8_t {
    digit1,
    digit2,
    digit3,
    digit4,
    digit5,
    digit6,
    digit7,
    digit8,
    digit9,
    space,
    z
};

// A set of modifier keys.
enum class Modifiers : uint8_t { none = 0, control = 1, alt = 2, super = 4, shift = 8 };
constexpr Modifiers operator|(Modifiers a, Modifiers b) {
    return static_cast<Modifiers>(static_cast<uint8_t>(a) | static_cast<uint8_t>(b));
}
constexpr bool has(Modifiers set, Modifiers any) {
    return (static_cast<uint8_t>(set) & static_cast<uint8_t>(any)) != 0;
}
constexpr Modifiers without(Modifiers set, Modifiers gone) {
    return static_cast<Modifiers>(static_cast<uint8_t>(set) & ~static_cast<uint8_t>(gone));
}

struct KeyCombination {
    Key key;
    Modifiers modifiers = Modifiers::none;
    bool operator==(const KeyCombination&) const = default;
};

enum class BindFailure {
    unavailable, // no window system, or the key cannot be typed on this keyboard
    taken,       // another client or the window manager's configuration has it
    refused,     // the window system said no for another reason
};

// Global key combinations. Main thread only; presses arrive on the main thread.
class KeyGrabs {
  public:
    virtual ~KeyGrabs() = default;
    // Where presses of every bound combination go, with the id it was bound with.
    virtual void onPress(std::function<void(uint32_t id)> press) = 0;
    // Presses of `combination` reach onPress() as `id` from now on.
    virtual Status<BindFailure> bind(uint32_t id, const KeyCombination& combination) = 0;
    virtual void unbind(uint32_t id) = 0;
    // True when another client takes the keyboard as soon as one of these
    // modifier keys goes down (a window manager holding super with any
    // modifier): then no combination with them arrives, however it was bound.
    virtual bool modifiersIntercepted(Modifiers modifiers) {
        (void)modifiers;
        return false;
    }
};

// A press of the left button with super and shift held.
struct ModifiedClick {
    double x = 0, y = 0;
    // The window whose title bar or border was clicked, where the window
    // system tells it (0: the window under the point).
    CGWindowID window = 0;
};

// The super+shift click. A press that is swallowed never reaches any window,
// nor does its release.
class ClickTrigger {
  public:
    virtual ~ClickTrigger() = default;
    // Each press goes to `press`, which answers true to swallow it. It may be
    // called on a thread of the trigger's own, and must answer fast: the
    // pointer may wait for it. False when this process may not watch clicks.
    virtual bool start(std::function<bool(const ModifiedClick&)> press) = 0;
    // Tells the user where watching clicks is granted, as far as there is such a place.
    virtual void explainRefusal() = 0;
};

} // namespace vantorel
