#include "mover/move_queue.h"

#include "common/app_info.h"
#include "common/installed.h"
#include "common/main_queue.h"
#include "common/serial_queue.h"

#include <utility>
#include <vector>

namespace vantorel {

namespace {

class SerialMoveQueue final : public MoveQueue {
  public:
    void move(CGWindowID windowID, CGSSpaceID toSpace, Completion done) override {
        SpaceMoveQueue::move(windowID, toSpace, std::move(done));
    }
    void moveAndFollow(CGWindowID windowID, CGSSpaceID toSpace, Completion done) override {
        SpaceMoveQueue::move(windowID, toSpace, std::move(done), true);
    }
};

SerialMoveQueue serialMoveQueue;

std::optional<LastMove> lastMove;

} // namespace

VANTOREL_SEAM_SLOT(MoveQueue, moveQueue, installMoveQueue, &serialMoveQueue)

void rememberMove(const LastMove& move) {
    lastMove = move;
}

std::optional<LastMove> takeLastMove() {
    return std::exchange(lastMove, std::nullopt);
}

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

void move(CGWindowID windowID, CGSSpaceID toSpace, Completion done, bool follow) {
    queue().async([windowID, toSpace, follow, done = std::move(done)]() mutable {
        // Where it comes from, for taking the move back: one Space other than the target.
        const std::vector<CGSSpaceID> before = SpaceManager::spacesFor(windowID);
        const Result<int64_t, MoveError> index = SpaceManager::yabaiIndex(toSpace);
        std::optional<MoveError> error;
        if (!index)
            error = index.error();
        else if (auto result = SpaceManager::move(windowID, toSpace, index.value()); !result)
            error = result.error();
        // Known as soon as it arrived: a take-back asked for while the follow
        // still runs queues behind it here, and finds this move.
        if (!error && before.size() == 1 && before.front() != toSpace)
            mainQueue().post(
                [moved = LastMove{windowID, before.front(), toSpace}] { rememberMove(moved); });
        if (!error && follow)
            if (auto followed = SpaceManager::follow(windowID, toSpace, index.value()); !followed)
                error = followed.error();
        mainQueue().post([done = std::move(done), error = std::move(error)] { done(error); });
    });
}

} // namespace SpaceMoveQueue
} // namespace vantorel
