#pragma once
// Our own windows placed through sway's IPC, once they map: a Wayland client
// cannot place itself. The window is found in sway's tree by this process's
// pid and its exact title, and every command names it by its con_id, so no
// other window is ever touched. The pointer comes from sway too:
// `move position mouse` centres the window on it, and its new frame says where.

#include "platform/sway/sway_connection.h"
#include "platform/sway/tree.h"
#include "spaces/window_placement.h"

#include <sys/types.h>

namespace vantorel::sway {

// The view of process `pid` titled exactly `title`; the focused one first when there are several.
const View* ownView(const Tree& tree, pid_t pid, const std::string& title);
// A container's size in a GET_TREE answer: its window and its title bar.
struct NodeBox {
    double width = 0, height = 0; // without the title bar, with the borders
    double titleBar = 0;
    // The window itself, within the borders ("window_rect"; the box's own
    // size where sway leaves it out).
    double windowWidth = 0, windowHeight = 0;
};
std::optional<NodeBox> nodeBox(const nlohmann::json& tree, uint32_t id);
// The work area of the output holding the point: its shown workspace's rect
// (the output less its bars); the first output's when none holds it.
std::optional<Rect> workAreaAt(const Tree& tree, const nlohmann::json& workspaces, double x,
                               double y);

class SwayWindowPlacement final : public WindowPlacement {
  public:
    explicit SwayWindowPlacement(SwayConnection& conn);

    bool placesWindows() const override { return true; }
    Outcome placeAtPointer(const std::string& title, const Where& where) override;
    Outcome placeCentred(const std::string& title, int width, int height) override;

  private:
    SwayConnection& conn_;
    pid_t pid_;
    uint32_t settledId_ = 0; // the container seen at its size at the last look
    int settledLooks_ = 0;   // and at how many looks in a row
};

} // namespace vantorel::sway
