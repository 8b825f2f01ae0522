#include "spaces/spaces_snapshot.h"

namespace vantorel {

void SpacesSnapshot::refresh(bool withNames) {
    displays = SpaceManager::listSpacesPerDisplay();
    windowsBySpace = WindowEnum::groupedBySpace(withNames);
    activeSpace = SpaceManager::activeSpaceID();
}

const std::vector<WindowRecord>& SpacesSnapshot::windowsOn(CGSSpaceID space) const {
    static const std::vector<WindowRecord> none;
    const auto& bySpace = windowsBySpace.get();
    const auto found = bySpace.find(space);
    return found == bySpace.end() ? none : found->second;
}

} // namespace vantorel
