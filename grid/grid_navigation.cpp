/*
 * Turns a selection, which names a window and its Space, into indexes in the layout, moves those,
 * and turns the result back into a selection. A step first passes the old selection through
 * follow(), so it starts from where the window is now, then looks along the column or across the
 * columns. Nothing is kept between calls: the layout comes in each time and is only read, and
 * indexes are used only with the layout they were found in.
 */
#include "grid/grid_navigation.h"

#include <algorithm>
#include <cstdlib>

namespace vantorel::GridNavigation {

namespace {

struct Place {
    std::size_t column = 0, cell = 0, row = 0;
};

// Space and window must both match, so a window listed under several Spaces is found in the
// selected one.
std::optional<Place> find(const GridLayout& layout, const GridSelection& selection) {
    for (std::size_t c = 0; c < layout.columns.size(); ++c)
        for (std::size_t s = 0; s < layout.columns[c].size(); ++s) {
            const GridLayout::Cell& cell = layout.columns[c][s];
            if (cell.space != selection.space)
                continue;
            const auto at = std::find(cell.windows.begin(), cell.windows.end(), selection.window);
            if (at != cell.windows.end())
                return Place{c, s, static_cast<std::size_t>(at - cell.windows.begin())};
        }
    return std::nullopt;
}

// `place` must name an existing row: no index is checked here.
GridSelection at(const GridLayout& layout, const Place& place) {
    const GridLayout::Cell& cell = layout.columns[place.column][place.cell];
    return {cell.space, cell.windows[place.row]};
}

bool hasRows(const std::vector<GridLayout::Cell>& column) {
    return std::any_of(column.begin(), column.end(),
                       [](const GridLayout::Cell& cell) { return !cell.windows.empty(); });
}

std::optional<Place> first(const GridLayout& layout) {
    for (std::size_t c = 0; c < layout.columns.size(); ++c)
        for (std::size_t s = 0; s < layout.columns[c].size(); ++s)
            if (!layout.columns[c][s].windows.empty())
                return Place{c, s, 0};
    return std::nullopt;
}

// The next row up or down the column, across cells; none at its end.
std::optional<Place> vertical(const GridLayout& layout, Place place, bool down) {
    const std::vector<GridLayout::Cell>& column = layout.columns[place.column];
    // Compared as row + 1, because size() - 1 would wrap around for an empty cell.
    if (down && place.row + 1 < column[place.cell].windows.size())
        return Place{place.column, place.cell, place.row + 1};
    if (!down && place.row > 0)
        return Place{place.column, place.cell, place.row - 1};
    if (down) {
        for (std::size_t s = place.cell + 1; s < column.size(); ++s)
            if (!column[s].windows.empty())
                return Place{place.column, s, 0};
    } else {
        // The test comes before the decrement, so from cell 2 the body sees 1, then 0, and the
        // unsigned index never wraps inside it.
        for (std::size_t s = place.cell; s-- > 0;)
            if (!column[s].windows.empty())
                return Place{place.column, s, column[s].windows.size() - 1};
    }
    return std::nullopt;
}

std::optional<Place> horizontal(const GridLayout& layout, Place place, bool right) {
    std::size_t c = place.column;
    while (right ? c + 1 < layout.columns.size() : c > 0) {
        c = right ? c + 1 : c - 1;
        const std::vector<GridLayout::Cell>& column = layout.columns[c];
        if (!hasRows(column))
            continue;
        // The nearest cell with rows; the upper one of two as near.
        std::optional<std::size_t> best;
        for (std::size_t s = 0; s < column.size(); ++s) {
            if (column[s].windows.empty())
                continue;
            // The smaller index is taken from the larger, as the unsigned difference would wrap
            // the other way round.
            const auto distance = [&](std::size_t i) {
                return i > place.cell ? i - place.cell : place.cell - i;
            };
            // Strictly less keeps the earlier cell on a tie: from cell 2, with rows in 1 and 3,
            // cell 1 stays.
            if (!best || distance(s) < distance(*best))
                best = s;
        }
        // hasRows() ensures that `best` is set and its cell has a row. Row 4 going into a cell of
        // two windows lands on row 1.
        return Place{c, *best, std::min(place.row, column[*best].windows.size() - 1)};
    }
    return std::nullopt;
}

} // namespace

std::optional<GridSelection> step(const GridLayout& layout,
                                  const std::optional<GridSelection>& from, GridStep direction) {
    const std::optional<GridSelection> current = follow(layout, from);
    if (!current) {
        const std::optional<Place> start = first(layout);
        return start ? std::optional(at(layout, *start)) : std::nullopt;
    }
    // follow() returns only a selection that is in this layout, so find() has a value here.
    const Place place = *find(layout, *current);
    std::optional<Place> next;
    switch (direction) {
    case GridStep::up:
    case GridStep::down:
        next = vertical(layout, place, direction == GridStep::down);
        break;
    case GridStep::left:
    case GridStep::right:
        next = horizontal(layout, place, direction == GridStep::right);
        break;
    }
    // With no row further that way, the current place is returned, which may already be on another
    // Space than `from`.
    return at(layout, next.value_or(place));
}

std::optional<GridSelection> follow(const GridLayout& layout,
                                    const std::optional<GridSelection>& selection) {
    if (!selection)
        return std::nullopt;
    if (find(layout, *selection))
        return selection;
    for (const auto& column : layout.columns)
        for (const GridLayout::Cell& cell : column)
            if (std::find(cell.windows.begin(), cell.windows.end(), selection->window) !=
                cell.windows.end())
                return GridSelection{cell.space, selection->window};
    return std::nullopt;
}

} // namespace vantorel::GridNavigation
