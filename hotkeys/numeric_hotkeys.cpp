/*
 * Hot keys here send the focused window to the n-th Space or move the last moved window back. A
 * press runs sendFocused or takeBack, which check the target first and then hand the move to
 * moveQueue(), whose outcome comes back through a callback. Failures are reported through Notify
 * instead of being returned.
 */
#include "hotkeys/numeric_hotkeys.h"

#include "common/log.h"
#include "common/notify.h"
#include "mover/move_queue.h"
#include "spaces/space_model.h"
#include "spaces/window_source.h"

#include <algorithm>
#include <vector>

namespace vantorel::NumericHotkeys {

void registerHotkeys(HotKeyManager& registry) {
    for (std::size_t i = 0; i < keyCodes.size(); ++i) {
        // Spaces count from 1, so the key at index 1 sends to Space 2. The action captures n by
        // value because it runs long after the loop has ended.
        const auto n = static_cast<std::int64_t>(i + 1);
        registry.registerHotKey(keyCodes[i], kHotKeyModifiers, [n] { sendFocused(n); });
    }
}

void registerFollowAndTakeBack(HotKeyManager& registry) {
    for (std::size_t i = 0; i < keyCodes.size(); ++i) {
        const auto n = static_cast<std::int64_t>(i + 1);
        registry.registerHotKey(keyCodes[i], kHotKeyModifiers | kShiftModifier,
                                [n] { sendFocused(n, true); });
    }
    registry.registerHotKey(kTakeBackKeyCode, kHotKeyModifiers, [] { takeBack(); });
}

void takeBack() {
    const std::optional<LastMove> last = takeLastMove();
    if (!last) {
        Log::general.info("NumericHotkeys: nothing to take back");
        return;
    }
    const auto failed = [](const std::string& message) {
        Notify::reportFailure(Log::general, "NumericHotkeys: take back failed: " + message,
                              "Taking the last move back failed: " + message);
    };
    // The window or its former Space may have vanished since the move, so both are looked up
    // before anything is queued.
    if (SpaceManager::spacesFor(last->windowID).empty()) {
        failed("window " + std::to_string(last->windowID) + " is gone");
        return;
    }
    const std::vector<CGSSpaceID> spaces =
        SpaceManager::ordinalSpaceIDs(SpaceManager::listSpacesPerDisplay());
    if (std::find(spaces.begin(), spaces.end(), last->from) == spaces.end()) {
        failed("space " + std::to_string(last->from) + " is gone");
        return;
    }
    Log::general.info("NumericHotkeys: take back wid=" + std::to_string(last->windowID) +
                      " to=" + std::to_string(last->from));
    // `failed` is captured by copy, so the callback does not depend on this function's locals.
    moveQueue().move(last->windowID, last->from, [failed](std::optional<MoveError> error) {
        // One step back: the way back is not itself taken back.
        takeLastMove();
        if (error)
            failed(error->description());
    });
}

void sendFocused(std::int64_t n, bool follow) {
    const std::optional<std::vector<DisplaySpaces>> displays = SpaceManager::readSpacesPerDisplay();
    if (!displays) {
        // Kept apart from an empty list, which would be reported below as "there are only 0
        // Spaces".
        fail(n, "the list of Spaces could not be read from the window system");
        return;
    }
    const std::vector<CGSSpaceID> ordinal = SpaceManager::ordinalSpaceIDs(*displays);

    // The range is checked before the cast to an index: with 4 Spaces, n = 4 reads ordinal[3],
    // while 0 and 5 stop here.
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
    // Holds only its own copy of n, so it stays valid after this function returns.
    auto done = [n](std::optional<MoveError> error) {
        if (error)
            fail(n, error->description());
    };
    if (follow)
        moveQueue().moveAndFollow(focused->windowID, target, std::move(done));
    else
        moveQueue().move(focused->windowID, target, std::move(done));
}

void fail(std::int64_t n, const std::string& message) {
    Notify::reportFailure(
        Log::general, "NumericHotkeys: move to space " + std::to_string(n) + " failed: " + message,
        "Move to Space " + std::to_string(n) + " failed: " + message);
}

} // namespace vantorel::NumericHotkeys
