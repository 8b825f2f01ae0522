#include "mover/move_queue.h"

#include "common/app_info.h"
#include "common/main_queue.h"
#include "common/serial_queue.h"

namespace vantorel::SpaceMoveQueue {

namespace {

SerialQueue& queue() {
    // Never destroyed: quitting must not wait for a move in progress.
    static SerialQueue* q = new SerialQueue(std::string(kAppID) + ".move");
    return *q;
}

} // namespace

const std::string& label() { return queue().label(); }

void move(CGWindowID windowID, CGSSpaceID toSpace, Completion done) {
    queue().async([windowID, toSpace, done = std::move(done)]() mutable {
        auto result = SpaceManager::move(windowID, toSpace);
        std::optional<MoveError> error;
        if (!result)
            error = result.error();
        mainQueue().post([done = std::move(done), error = std::move(error)] { done(error); });
    });
}

} // namespace vantorel::SpaceMoveQueue
