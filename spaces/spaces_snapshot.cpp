#include "spaces/spaces_snapshot.h"

#include <algorithm>
#include <optional>

namespace vantorel {

namespace {

// Each window's place in an order of windows (front-most first).
using Places = std::unordered_map<CGWindowID, std::size_t>;
using WindowChanges = SpacesSnapshot::WindowChanges;

bool contains(const std::vector<CGWindowID>& ids, CGWindowID window) {
    return std::find(ids.begin(), ids.end(), window) != ids.end();
}

// `ids` once each, in their order, without those in `gone`.
std::vector<CGWindowID> distinctExcept(const std::vector<CGWindowID>& ids,
                                       const std::vector<CGWindowID>& gone) {
    std::vector<CGWindowID> kept;
    for (CGWindowID window : ids)
        if (!contains(gone, window) && !contains(kept, window))
            kept.push_back(window);
    return kept;
}

Places placesIn(const std::vector<CGWindowID>& order) {
    Places places;
    for (std::size_t i = 0; i < order.size(); ++i)
        places.emplace(order[i], i);
    return places;
}

// Takes `window` out of every Space it is on, keeping its record.
std::optional<WindowRecord> takeOut(WindowsBySpace& groups, CGWindowID window) {
    std::optional<WindowRecord> record;
    for (auto& [space, list] : groups)
        for (auto it = list.begin(); it != list.end();)
            if (it->windowID == window) {
                record = std::move(*it);
                it = list.erase(it);
            } else {
                ++it;
            }
    return record;
}

// Puts `record` into each of its Spaces, before the windows behind it in `order`.
void putBack(WindowsBySpace& groups, const Places& order, const WindowRecord& record) {
    const std::size_t place = order.at(record.windowID);
    for (CGSSpaceID space : record.spaceIDs) {
        std::vector<WindowRecord>& list = groups[space];
        const auto at = std::find_if(list.begin(), list.end(), [&](const WindowRecord& r) {
            const auto found = order.find(r.windowID);
            return found != order.end() && found->second > place;
        });
        list.insert(at, record);
    }
}

// Every window `listed` holds, and each of `fresh`, at its place in the window
// list's order `today`. One the list no longer holds has gone (and is told so soon).
Places placesToday(const Places& listed, const Places& today,
                   const std::vector<WindowRecord>& fresh) {
    Places now;
    for (const auto& entry : listed)
        if (const auto found = today.find(entry.first); found != today.end())
            now.emplace(entry.first, found->second);
    for (const WindowRecord& record : fresh)
        now.insert_or_assign(record.windowID, today.at(record.windowID));
    return now;
}

// Leaves in each Space only the windows `order` holds, sorted by it.
void sortBy(WindowsBySpace& groups, const Places& order) {
    for (auto& [space, list] : groups) {
        std::erase_if(list, [&](const WindowRecord& r) { return !order.count(r.windowID); });
        std::stable_sort(list.begin(), list.end(),
                         [&](const WindowRecord& a, const WindowRecord& b) {
                             return order.at(a.windowID) < order.at(b.windowID);
                         });
    }
}

// Reads the windows that came and places them, and every other window, by the
// window list's order, which becomes `order`. False, with `order` as it was,
// when that order cannot be read or lacks a window that came.
bool placeAdded(WindowsBySpace& groups, Places& order, const WindowChanges& changes) {
    const std::optional<std::vector<CGWindowID>> today = WindowEnum::order();
    if (!today)
        return false;
    const Places places = placesIn(*today);
    const std::vector<WindowRecord> fresh =
        WindowEnum::among(distinctExcept(changes.added, changes.gone));
    // Listed between the two reads: only a refresh places it.
    for (const WindowRecord& record : fresh)
        if (!places.count(record.windowID))
            return false;
    order = placesToday(order, places, fresh);
    sortBy(groups, order);
    for (const WindowRecord& record : fresh)
        if (order.count(record.windowID)) {
            takeOut(groups, record.windowID); // listed already by a refresh that saw it come
            putBack(groups, order, record);
        }
    return true;
}

// Reads the renamed windows that are listed again, whole: that covers a move
// of them as well. Returns the windows it read.
std::vector<CGWindowID> rereadRenamed(WindowsBySpace& groups, const Places& order,
                                      const WindowChanges& changes) {
    std::vector<CGWindowID> renamed = distinctExcept(changes.renamed, changes.gone);
    std::erase_if(renamed, [&](CGWindowID window) { return !order.count(window); });
    if (!renamed.empty()) {
        const std::vector<WindowRecord> fresh = WindowEnum::among(renamed);
        for (CGWindowID window : renamed)
            takeOut(groups, window); // no longer listed if not read again
        for (const WindowRecord& record : fresh)
            if (order.count(record.windowID))
                putBack(groups, order, record);
    }
    return renamed;
}

// Reads again the Spaces of the moved windows not read whole already. False
// when one of them is on no Space of `groups`.
bool rereadSpacesOfMoved(WindowsBySpace& groups, const Places& order, const WindowChanges& changes,
                         const std::vector<CGWindowID>& renamed) {
    for (CGWindowID window : changes.moved) {
        if (contains(renamed, window) || contains(changes.gone, window))
            continue;
        std::optional<WindowRecord> record = takeOut(groups, window);
        if (!record)
            return false; // left every Space in an earlier update: only a refresh places it
        // No Space now: no longer listed, as a refresh would leave it out.
        record->spaceIDs = WindowEnum::spacesFor(window);
        putBack(groups, order, *record);
    }
    return true;
}

} // namespace

void SpacesSnapshot::refresh(bool withNames) {
    publish(read(withNames));
}

SpacesSnapshot::Reading SpacesSnapshot::read(bool withNames) {
    Reading reading;
    reading.displays = SpaceManager::listSpacesPerDisplay();
    reading.windows = WindowEnum::all(withNames);
    reading.active = SpaceManager::activeSpaceID();
    return reading;
}

void SpacesSnapshot::publish(Reading reading) {
    displays = std::move(reading.displays);
    publishWindows(std::move(reading.windows));
    activeSpace = reading.active;
}

std::function<void()> SpacesSnapshot::beginRefresh(bool withNames) {
    displays = SpaceManager::listSpacesPerDisplay();
    activeSpace = SpaceManager::activeSpaceID();
    return [this, windows = WindowEnum::requestAll(withNames)] { publishWindows(windows()); };
}

void SpacesSnapshot::publishWindows(std::vector<WindowRecord> windows) {
    order_.clear();
    WindowsBySpace groups;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        order_.emplace(windows[i].windowID, i);
        for (CGSSpaceID id : windows[i].spaceIDs)
            groups[id].push_back(windows[i]);
    }
    ++windowsPublished_;
    windowsBySpace = std::move(groups);
}

bool SpacesSnapshot::refreshWindowsOf(const WindowChanges& changes) {
    std::optional<Windows> updated = readWindowsOf(publishedWindows(), changes);
    if (!updated)
        return false;
    publish(std::move(*updated));
    return true;
}

SpacesSnapshot::Windows SpacesSnapshot::publishedWindows() const {
    return {windowsBySpace.get(), order_};
}

std::optional<SpacesSnapshot::Windows> SpacesSnapshot::readWindowsOf(Windows windows,
                                                                     const WindowChanges& changes) {
    Places& order = windows.order;
    if (!std::all_of(changes.moved.begin(), changes.moved.end(),
                     [&](CGWindowID window) { return order.count(window) > 0; }))
        return std::nullopt;
    WindowsBySpace& groups = windows.groups;
    for (CGWindowID window : changes.gone)
        takeOut(groups, window);
    if (!changes.added.empty() && !placeAdded(groups, order, changes))
        return std::nullopt;
    const std::vector<CGWindowID> renamed = rereadRenamed(groups, order, changes);
    if (!rereadSpacesOfMoved(groups, order, changes, renamed))
        return std::nullopt;
    std::erase_if(groups, [](const auto& entry) { return entry.second.empty(); });
    return windows;
}

void SpacesSnapshot::publish(Windows windows) {
    order_ = std::move(windows.order);
    ++windowsPublished_;
    windowsBySpace = std::move(windows.groups);
}

const std::vector<WindowRecord>& SpacesSnapshot::windowsOn(CGSSpaceID space) const {
    static const std::vector<WindowRecord> none;
    const auto& bySpace = windowsBySpace.get();
    const auto found = bySpace.find(space);
    return found == bySpace.end() ? none : found->second;
}

} // namespace vantorel
