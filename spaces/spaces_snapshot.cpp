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

bool SpacesSnapshot::refreshSpacesOf(const std::vector<CGWindowID>& windows) {
    for (CGWindowID window : windows)
        if (!order_.count(window))
            return false;
    WindowsBySpace groups = windowsBySpace.get();
    for (CGWindowID window : windows) {
        // Out of every Space it was on, keeping the record.
        std::optional<WindowRecord> record;
        for (auto& [space, list] : groups)
            for (auto it = list.begin(); it != list.end();)
                if (it->windowID == window) {
                    record = std::move(*it);
                    it = list.erase(it);
                } else {
                    ++it;
                }
        if (!record)
            return false; // left every Space in an earlier update: only a refresh places it
        // No Space now: no longer listed, as a refresh would leave it out.
        record->spaceIDs = WindowEnum::spacesFor(window);
        const std::size_t place = order_.at(window);
        for (CGSSpaceID space : record->spaceIDs) {
            std::vector<WindowRecord>& list = groups[space];
            const auto at = std::find_if(list.begin(), list.end(), [&](const WindowRecord& r) {
                const auto found = order_.find(r.windowID);
                return found != order_.end() && found->second > place;
            });
            list.insert(at, *record);
        }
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
