#include "spaces/spaces_snapshot.h"

#include <algorithm>
#include <optional>

namespace vantorel {

void SpacesSnapshot::refresh(bool withNames) {
    displays = SpaceManager::listSpacesPerDisplay();
    publishWindows(WindowEnum::all(withNames));
    activeSpace = SpaceManager::activeSpaceID();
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
    windowsBySpace = std::move(groups);
}

bool SpacesSnapshot::refreshWindowsOf(const WindowChanges& changes) {
    const auto listed = [this](CGWindowID window) { return order_.count(window) > 0; };
    const auto among = [](const std::vector<CGWindowID>& ids, CGWindowID window) {
        return std::find(ids.begin(), ids.end(), window) != ids.end();
    };
    if (!std::all_of(changes.moved.begin(), changes.moved.end(), listed))
        return false;
    WindowsBySpace groups = windowsBySpace.get();
    // Out of every Space it was on, keeping the record.
    const auto takeOut = [&groups](CGWindowID window) {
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
    };
    // Into each of its Spaces, before the windows behind it.
    const auto putBack = [&](const WindowRecord& record) {
        const std::size_t place = order_.at(record.windowID);
        for (CGSSpaceID space : record.spaceIDs) {
            std::vector<WindowRecord>& list = groups[space];
            const auto at = std::find_if(list.begin(), list.end(), [&](const WindowRecord& r) {
                const auto found = order_.find(r.windowID);
                return found != order_.end() && found->second > place;
            });
            list.insert(at, record);
        }
    };

    for (CGWindowID window : changes.gone)
        takeOut(window);
    if (!changes.added.empty()) {
        const std::optional<std::vector<CGWindowID>> order = WindowEnum::order();
        if (!order)
            return false;
        std::unordered_map<CGWindowID, std::size_t> places;
        for (std::size_t i = 0; i < order->size(); ++i)
            places.emplace((*order)[i], i);
        std::vector<CGWindowID> added;
        for (CGWindowID window : changes.added)
            if (!among(changes.gone, window) && !among(added, window))
                added.push_back(window);
        std::vector<WindowRecord> fresh = WindowEnum::among(added);
        // Listed between the two reads: only a refresh places it.
        for (const WindowRecord& record : fresh)
            if (!places.count(record.windowID))
                return false;
        // Every window listed takes its place in today's order; one the list
        // no longer holds has gone (and is told so soon).
        std::unordered_map<CGWindowID, std::size_t> now;
        for (const auto& entry : order_)
            if (const auto found = places.find(entry.first); found != places.end())
                now.emplace(entry.first, found->second);
        for (const WindowRecord& record : fresh)
            now.insert_or_assign(record.windowID, places.at(record.windowID));
        order_ = std::move(now);
        for (auto& [space, list] : groups) {
            std::erase_if(list, [&](const WindowRecord& r) { return !listed(r.windowID); });
            std::stable_sort(list.begin(), list.end(),
                             [&](const WindowRecord& a, const WindowRecord& b) {
                                 return order_.at(a.windowID) < order_.at(b.windowID);
                             });
        }
        for (const WindowRecord& record : fresh)
            if (listed(record.windowID)) {
                takeOut(record.windowID); // listed already by a refresh that saw it come
                putBack(record);
            }
    }
    // A renamed window is read whole: that covers a move of it as well.
    std::vector<CGWindowID> renamed;
    for (CGWindowID window : changes.renamed)
        if (listed(window) && !among(changes.gone, window) && !among(renamed, window))
            renamed.push_back(window);
    if (!renamed.empty()) {
        std::vector<WindowRecord> fresh = WindowEnum::among(renamed);
        for (CGWindowID window : renamed)
            takeOut(window); // no longer listed if not read again
        for (const WindowRecord& record : fresh)
            if (listed(record.windowID))
                putBack(record);
    }
    for (CGWindowID window : changes.moved) {
        if (among(renamed, window) || among(changes.gone, window))
            continue;
        std::optional<WindowRecord> record = takeOut(window);
        if (!record)
            return false; // left every Space in an earlier update: only a refresh places it
        // No Space now: no longer listed, as a refresh would leave it out.
        record->spaceIDs = WindowEnum::spacesFor(window);
        putBack(*record);
    }
    std::erase_if(groups, [](const auto& entry) { return entry.second.empty(); });
    windowsBySpace = std::move(groups);
    return true;
}

const std::vector<WindowRecord>& SpacesSnapshot::windowsOn(CGSSpaceID space) const {
    static const std::vector<WindowRecord> none;
    const auto& bySpace = windowsBySpace.get();
    const auto found = bySpace.find(space);
    return found == bySpace.end() ? none : found->second;
}

} // namespace vantorel
