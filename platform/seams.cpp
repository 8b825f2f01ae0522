#include "platform/seams.h"

#include "common/clock.h"
#include "common/main_queue.h"
#include "common/notify.h"
#include "grid/grid_control.h"
#include "hotkeys/hot_key_manager.h"
#include "menu/notification_settings.h"
#include "menu/status_item.h"
#include "mover/move_queue.h"
#include "picker/event_tap.h"
#include "picker/picker_control.h"
#include "services/links.h"
#include "services/login_item_service.h"
#include "services/permission_prompts.h"
#include "services/updater.h"
#include "spaces/accessibility.h"
#include "spaces/desktop_changes.h"
#include "spaces/own_windows.h"
#include "spaces/window_placement.h"
#include "spaces/window_server.h"

namespace vantorel {

Seams overlay(Seams under, const Seams& over) {
    const auto take = [](auto*& mine, auto* theirs) {
        if (theirs)
            mine = theirs;
    };
    take(under.clock, over.clock);
    take(under.mainQueue, over.mainQueue);
    take(under.windowServer, over.windowServer);
    take(under.accessibility, over.accessibility);
    take(under.ownWindows, over.ownWindows);
    take(under.notifications, over.notifications);
    take(under.permissions, over.permissions);
    take(under.loginItems, over.loginItems);
    take(under.urlOpener, over.urlOpener);
    take(under.alerts, over.alerts);
    take(under.updateFeed, over.updateFeed);
    take(under.updatePresenter, over.updatePresenter);
    take(under.hotKeys, over.hotKeys);
    take(under.moveQueue, over.moveQueue);
    take(under.eventTap, over.eventTap);
    take(under.statusBar, over.statusBar);
    take(under.programs, over.programs);
    take(under.desktopChanges, over.desktopChanges);
    take(under.windowPlacement, over.windowPlacement);
    return under;
}

void installSeams(const Seams& seams) {
    installClock(seams.clock);
    installMainQueue(seams.mainQueue);
    installWindowServer(seams.windowServer);
    installAccessibility(seams.accessibility);
    installOwnWindows(seams.ownWindows);
    Notify::installNotificationCenter(seams.notifications);
    installPermissions(seams.permissions);
    installLoginItemService(seams.loginItems);
    installUrlOpener(seams.urlOpener);
    installAlertPresenter(seams.alerts);
    installUpdateFeedFetcher(seams.updateFeed);
    installUpdatePresenter(seams.updatePresenter);
    installHotKeyService(seams.hotKeys);
    installMoveQueue(seams.moveQueue);
    installEventTapService(seams.eventTap);
    installStatusBar(seams.statusBar);
    installProgramLauncher(seams.programs);
    installDesktopChanges(seams.desktopChanges);
    installWindowPlacement(seams.windowPlacement);
    installPickerControl(seams.picker);
    installGridControl(seams.grid);
}

} // namespace vantorel
