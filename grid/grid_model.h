#pragma once
// The state behind the Grid window: every display with its Spaces, the
// windows on each Space and the active Space, read afresh on refresh().
// Main thread only.

#include "common/clock.h"
#include "spaces/desktop_changes.h"
#include "spaces/spaces_snapshot.h"

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace vantorel {

// How the model paces what it reads while following the desktop: a burst of
// changes is read once it has been quiet for `quiet`, or at the latest
// `ceiling` after its first change (a long storm is read at a steady rate);
// the reads run away from the main thread.
struct GridPacing {
    std::chrono::milliseconds quiet{0}, ceiling{0};
    // Runs `work` on the main thread once `delay` has passed.
    std::function<void(std::chrono::milliseconds delay, std::function<void()> work)> after;
    // Runs `read` (one at a time), then `then` on the main thread.
    std::function<void(std::function<void()> read, std::function<void()> then)> away;

    // A short debounce, the timers on the installed clock, the reads on a
    // thread of their own.
    static GridPacing background();
    // Each update on the main queue's next turn, read right there: for tests.
    static GridPacing immediate();
};

class GridModel : public SpacesSnapshot, public std::enable_shared_from_this<GridModel> {
  public:
    // Reads nothing: empty until the first refresh(). Shared so that a move
    // in flight can hold it weakly.
    static std::shared_ptr<GridModel> create(GridPacing pacing = GridPacing::background());

    // Starts the move on the move queue and returns; the outcome is reported
    // (failures only) and followed by exactly one refresh, if the model is
    // still alive.
    // `follow`: then the Space is shown with the window focused (MoveQueue::moveAndFollow).
    void move(CGWindowID windowID, CGSSpaceID toSpace, bool follow = false);
    // move() to the `n`th Space of all displays as one list, numbered as the
    // digit shortcuts number them (from the Spaces this model shows); a
    // number past the last is reported as a failed move.
    void moveToNumber(CGWindowID windowID, int n);

    // While following, changes of the desktop seen by the installed
    // DesktopChanges lead to one update, paced as GridPacing says, for all the
    // changes seen before it starts: a refresh, or when only some windows
    // changed (moved, renamed, came, gone), a read of those windows alone;
    // changes seen while it reads lead to one more. Following reads nothing by itself.
    // Called while following, it asks the seam to start again, so that a watch the
    // window system dropped is opened anew.
    void follow();
    void unfollow();
    bool following() const { return following_; }

    // Updates begun, for tests and benchmarks: a burst should cost few.
    int updatesBegun() const { return updatesBegun_; }

    ~GridModel();

  private:
    explicit GridModel(GridPacing pacing) : pacing_(std::move(pacing)) {}
    void changeSeen(const DesktopChange& change);
    void wakeAfter(std::chrono::milliseconds delay);
    void woken();
    void update();
    void readAll();
    void readDone();

    GridPacing pacing_;
    bool following_ = false;
    bool changesPending_ = false;
    bool refreshPending_ = false; // something only a refresh reads changed
    WindowChanges windowChanges_; // else: what changed of which windows
    Clock::TimePoint firstChange_{}, lastChange_{};
    bool wakePending_ = false;
    bool reading_ = false;
    int updatesBegun_ = 0;
};

} // namespace vantorel
