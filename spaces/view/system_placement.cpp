/*
 * Retries a placement by a chain of single-shot timers, each step starting the next while the
 * answer is notShown.
 */
#include "spaces/view/system_placement.h"

#include "common/log.h"

#include <QPointer>
#include <QTimer>
#include <memory>

namespace vantorel {

namespace {

// Long enough for the window to answer a configuration in between.
constexpr int kIntervalMs = 40;
// 3000 / 40 gives 75 tries.
constexpr int kAttempts = 3000 / kIntervalMs;

// The callable is shared, so all steps run the same object and any state it holds carries over.
void attemptLater(QPointer<QWidget> window,
                  std::shared_ptr<std::function<WindowPlacement::Outcome()>> attempt, int left) {
    // The window is the timer's context: if it is deleted first, the callback does not run.
    QTimer::singleShot(kIntervalMs, window.data(), [window, attempt, left] {
        if (!window || !window->isVisible())
            return;
        // Both placed and failed end the chain.
        if ((*attempt)() != WindowPlacement::Outcome::notShown)
            return;
        if (left <= 1) {
            Log::general.error("placement: the window system never showed " +
                               window->windowTitle().toStdString());
            return;
        }
        attemptLater(window, attempt, left - 1);
    });
}

} // namespace

void placeOnceMapped(QWidget* window, std::function<WindowPlacement::Outcome()> attempt) {
    attemptLater(window,
                 std::make_shared<std::function<WindowPlacement::Outcome()>>(std::move(attempt)),
                 kAttempts);
}

} // namespace vantorel
