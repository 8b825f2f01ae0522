#pragma once
// The desktop as Vantorel's GNOME Shell extension reports it (GetDesktop): its
// monitors, its workspaces, the focus and the windows, front-most first. The
// answer comes from inside another program: anything that is not what we
// expect is no desktop at all, never a crash.

#include "spaces/window_system.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::gnome {

// Meta.WindowType: only a normal window is one of the user's ordinary windows.
enum class ShellWindowType : int { normal = 0, desktop = 1, dock = 2, dialog = 3, modalDialog = 4 };

struct ShellWindow {
    uint32_t id = 0; // never 0
    std::optional<int32_t> pid;
    std::string app;     // the application's name, as the shell's window tracker has it
    std::string appId;   // its desktop entry: "org.gnome.TextEditor.desktop"
    std::string wmClass; // X class or Wayland app id
    std::string title;
    Rect frame;
    std::optional<uint32_t> workspace; // its index; none when sticky or on none
    bool sticky = false;
    int type = 0;
    bool minimized = false;
};

struct ShellDesktop {
    std::vector<Rect> monitors;
    uint32_t primaryMonitor = 0;
    std::vector<uint64_t> workspaceIds; // in the shell's order; never 0
    uint32_t activeWorkspace = 0;
    uint32_t focus = 0; // 0: no window has the focus
    std::vector<ShellWindow> windows;

    const ShellWindow* window(uint32_t id) const;
    // The Space ids of `w`: its workspace's, or every one for a sticky window.
    std::vector<uint64_t> spacesOf(const ShellWindow& w) const;
};

// The extension's answer, or none when it is not one.
std::optional<ShellDesktop> readShellDesktop(std::string_view json);

// Where the caller's own window is and what placing it takes (OwnWindow).
struct OwnWindowFacts {
    uint32_t window = 0;
    Rect frame;
    double pointerX = 0, pointerY = 0;
    Rect workArea;
};

std::optional<OwnWindowFacts> readOwnWindowFacts(std::string_view json);

} // namespace vantorel::gnome
