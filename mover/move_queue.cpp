#include "mover/move_queue.h"

#include "common/app_info.h"
#include "common/installed.h"
#include "common/main_queue.h"
#include "common/serial_queue.h"

namespace vantorel {

namespace {

class SerialMoveQueue final : public MoveQueue {
  public:
    void move(CGWindowID windowID, CGSSpaceID toSpace, Completion done) override {
        SpaceMoveQueue::move(windowID, toSpace, std::move(done));
    }
};

SerialMoveQueue serialMoveQueue;

} // namespace

VANTOREL_SEAM_SLOT(MoveQueue, moveQueue, installMoveQueue, &serialMoveQueue)

namespace SpaceMoveQueue {

namespace {

SerialQueue& queue() {
    // Never destroyed: quitting must not wait for a move in progress.
    static SerialQueue* q = new SerialQueue(std::string(kAppID) + ".move");
    return *q;
}

} // namespace

const std::string& label() {
    return queue().label();
}

void move(CGWindowID windowID, CGSSpaceID toSpace, Completion done) {
    queue().async([windowID, toSpace, done = std::move(done)]() mutable {
        auto result = SpaceManager::move(windowID, toSpace);
        std::optional<MoveError> error;
        if (!result)
            error = result.error();
        mainQueue().post([done = std::move(done), error = std::move(error)] { done(error); });
    });
}

} // namespace SpaceMoveQueue
} // namespace vantorel
