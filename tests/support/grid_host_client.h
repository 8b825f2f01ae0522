#pragma once
// Drives tests/support/grid-host on a test desktop over its standard input
// and reads what its Grid widgets show from its standard output.

#include "test_desktop.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vantorel::test {

// The Grid as grid-host's "dump" reports it; rectangles in root coordinates.
struct GridSnapshot {
    struct Rect {
        int x = 0, y = 0, width = 0, height = 0;
        int centerX() const { return x + width / 2; }
        int centerY() const { return y + height / 2; }
    };
    struct Cell {
        std::uint64_t spaceID = 0;
        bool hovering = false, active = false;
        Rect rect;
        std::string name; // the accessible name
    };
    struct Row {
        std::uint64_t spaceID = 0;
        std::uint32_t windowID = 0;
        Rect rect;
        std::string iconColor; // "#rrggbb": the painted icon's centre
        std::string name;      // the accessible name: owner " · " title
    };
    std::optional<std::uint32_t> window; // the Grid window's XID, once created
    bool visible = false;
    Rect windowRect; // the inner rectangle as the Grid's toolkit has it
    int redraws = 0;
    bool building = false;        // a redraw is still building cells, a slice at a time
    int scrollY = 0, scrollX = 0; // the scroll bars' values
    bool dragging = false;        // a drag from a row is running
    std::vector<Cell> cells;
    std::vector<Row> rows;

    const Cell* cell(std::uint64_t spaceID) const;
    const Row* row(std::uint32_t windowID, std::uint64_t spaceID) const;
    // The Spaces whose cells list `windowID`.
    std::vector<std::uint64_t> spacesListing(std::uint32_t windowID) const;
};

class GridHost {
  public:
    // Starts grid-host from the desktop's bin folder with the desktop's
    // environment plus `extraEnv`.
    GridHost(TestDesktop& desktop, const std::vector<std::string>& extraEnv = {});
    ~GridHost();
    GridHost(const GridHost&) = delete;
    GridHost& operator=(const GridHost&) = delete;

    pid_t pid() const { return pid_; }
    // Calls GridPanel::shared().show() and waits (bounded) until it returned.
    void show(std::chrono::milliseconds bound = std::chrono::seconds(30));
    // Refreshes the Grid's model and waits (bounded) until it returned.
    void refresh(std::chrono::milliseconds bound = std::chrono::seconds(10));
    // Throws std::runtime_error when grid-host does not answer within `bound`.
    GridSnapshot dump(std::chrono::milliseconds bound = std::chrono::seconds(10));

  private:
    void send(const std::string& line);
    std::string readLine(std::chrono::milliseconds bound);

    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    std::string buffer_;
};

} // namespace vantorel::test
