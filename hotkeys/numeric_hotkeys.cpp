#include "hotkeys/numeric_hotkeys.h"

#include "common/log.h"
#include "common/notify.h"
#include "mover/move_queue.h"
#include "spaces/space_model.h"
#include "spaces/window_source.h"

#include <vector>

namespace vantorel::NumericHotkeys {

void registerHotkeys(HotKeyManager& registry) {
    for (std::size_t i = 0; i < keyCodes.size(); ++i) {
        const auto n = static_cast<std::int64_t>(i + 1);
        registry.registerHotKey(keyCodes[i], kHotKeyModifiers, [n] { sendFocused(n); });
    }
}

void sendFocused(std::int64_t n) {
    const std::optional<std::vector<DisplaySpaces>> displays = SpaceManager::readSpacesPerDisplay();
    if (!displays) {
        fail(n, "the list of Spaces could not be read from the window system");
        return;
    }
    const std::vector<CGSSpaceID> ordinal = SpaceManager::ordinalSpaceIDs(*displays);

    if (n < 1 || n > static_cast<std::int64_t>(ordinal.size())) {
        fail(n, "there are only " + std::to_string(ordinal.size()) + " Spaces");
        return;
    }
    const auto focused = WindowSource::focused();
    if (!focused) {
        fail(n, focused.error().printed());
        return;
    }
    const CGSSpaceID target = ordinal[static_cast<std::size_t>(n - 1)];
    moveQueue().move(focused->windowID, target, [n](std::optional<MoveError> error) {
        if (error)
            fail(n, error->description());
    });
}

void fail(std::int64_t n, const std::string& message) {
    Notify::reportFailure(
        Log::general, "NumericHotkeys: move to space " + std::to_string(n) + " failed: " + message,
        "Move to Space " + std::to_string(n) + " failed: " + message);
}

} // namespace vantorel::NumericHotkeys
