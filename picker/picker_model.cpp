/*
 * Holds the window fixed at capture and moves it when a Space is picked. A capture settles the
 * window first and then refreshes the snapshot, in one call or with the window list left for
 * later; pick() reads that window and hands it to the move queue, whose completion sets or clears
 * the error text. A capture must therefore come before a pick.
 */
#include "picker/picker_model.h"

#include "common/log.h"
#include "common/notify.h"
#include "mover/move_queue.h"

namespace vantorel {

// The constructor is private, which rules out make_shared.
std::shared_ptr<PickerModel> PickerModel::create() {
    return std::shared_ptr<PickerModel>(new PickerModel());
}

void PickerModel::capture(std::optional<FocusedWindow> forced) {
    // The trailing call runs the second step at once, so the windows are read before this returns.
    beginCapture(std::move(forced))();
}

std::function<void()> PickerModel::beginCapture(std::optional<FocusedWindow> forced) {
    // The focused window first: its reads would otherwise wait behind the
    // window list's.
    captureFocused(std::move(forced));
    // Every path refreshes the Spaces, so the buttons are current even when
    // no window could be captured. The picker shows window counts, no names.
    return beginRefresh(false);
}

// Leaves exactly one of focused and errorText set, so a failed capture cannot leave the previous
// window to be moved.
void PickerModel::captureFocused(std::optional<FocusedWindow> forced) {
    if (forced) {
        const FocusedWindow window = *forced;
        focused = window;
        errorText = std::nullopt;
        Log::picker.info("capture: FORCED wid=" + std::to_string(window.windowID) +
                         " title=" + window.title);
        return;
    }
    auto result = WindowSource::focused();
    if (result) {
        const FocusedWindow window = result.value();
        focused = window;
        errorText = std::nullopt;
        Log::picker.info("capture: OK pid=" + std::to_string(window.pid) +
                         " wid=" + std::to_string(window.windowID) + " title=" + window.title);
    } else {
        const std::string printed = result.error().printed();
        focused = std::nullopt;
        errorText = "No focused window: " + printed;
        Log::picker.error("capture: FAILED " + printed);
    }
}

void PickerModel::pick(CGSSpaceID spaceID, bool follow) {
    if (!focused.get()) {
        Log::picker.error("pick: no captured window, giving up");
        errorText = std::string("No focused window to move");
        return;
    }
    const FocusedWindow& window = *focused.get();
    Log::picker.info("pick: wid=" + std::to_string(window.windowID) +
                     " to=" + std::to_string(spaceID) + (follow ? " follow" : "") +
                     " title=" + window.title);
    // The move may finish after the model is gone; the completion then skips errorText but still
    // notifies the user of a failure.
    std::weak_ptr<PickerModel> weak = weak_from_this();
    auto done = [weak](std::optional<MoveError> error) {
        const std::shared_ptr<PickerModel> model = weak.lock();
        if (!error) {
            if (model)
                model->errorText = std::nullopt;
            return;
        }
        const std::string printed = error->description();
        if (model)
            model->errorText = printed;
        Notify::reportFailure(Log::picker, "pick failed: " + printed, "Move failed: " + printed);
    };
    if (follow)
        moveQueue().moveAndFollow(window.windowID, spaceID, std::move(done));
    else
        moveQueue().move(window.windowID, spaceID, std::move(done));
}

} // namespace vantorel
