#pragma once
// The Grid as the keyboard walks it: a column per display, a cell per Space,
// a row per window shown (after the filter). The selection is a window on a
// Space, so that it follows its window while the Grid updates.

#include "spaces/window_system.h"

#include <optional>
#include <vector>

namespace vantorel {

struct GridLayout {
    struct Cell {
        CGSSpaceID space = 0;
        std::vector<CGWindowID> windows; // the rows, in order
    };
    std::vector<std::vector<Cell>> columns;
};

struct GridSelection {
    CGSSpaceID space = 0;
    CGWindowID window = 0;
    bool operator==(const GridSelection&) const = default;
};

enum class GridStep { up, down, left, right };

namespace GridNavigation {
// Up and down go from row to row of a column, across its cells; left and
// right to the nearest cell with rows of the next column that has any, at the
// same row where it has one. Without a selection any step selects the first
// row; at an edge the selection stays. None when no row is shown.
std::optional<GridSelection> step(const GridLayout& layout,
                                  const std::optional<GridSelection>& from, GridStep direction);
// Where `selection` is once the Grid changed: the same window on the same
// Space, else on the first Space that shows it (it moved), else none.
std::optional<GridSelection> follow(const GridLayout& layout,
                                    const std::optional<GridSelection>& selection);
} // namespace GridNavigation

} // namespace vantorel
