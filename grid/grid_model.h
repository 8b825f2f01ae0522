#pragma once
// The state behind the Grid window: every display with its Spaces, the
// windows on each Space and the active Space, read afresh on refresh().
// Main thread only.

#include "spaces/desktop_changes.h"
#include "spaces/spaces_snapshot.h"

#include <memory>
#include <vector>

namespace vantorel {

class GridModel : public SpacesSnapshot, public std::enable_shared_from_this<GridModel> {
  public:
    // Reads nothing: empty until the first refresh(). Shared so that a move
    // in flight can hold it weakly.
    static std::shared_ptr<GridModel> create();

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
    // DesktopChanges lead to one update on the main queue for all the changes
    // seen before it runs: a refresh, or when only some windows changed (moved,
    // renamed, came, gone), a read of those windows alone. Following reads nothing by itself.
    // Called while following, it asks the seam to start again, so that a watch the
    // window system dropped is opened anew.
    void follow();
    void unfollow();
    bool following() const { return following_; }

    ~GridModel();

  private:
    GridModel() = default;
    void changeSeen(const DesktopChange& change);
    void update();

    bool following_ = false;
    bool updatePending_ = false;
    bool refreshPending_ = false; // something only a refresh reads changed
    WindowChanges windowChanges_; // else: what changed of which windows
};

} // namespace vantorel
