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
#include "spaces/window_server.h"

namespace vantorel {

void installSeams(const Seams& seams) {
    installClock(seams.clock);
    installMainQueue(seams.mainQueue);
    installWindowServer(seams.windowServer);
    installAccessibility(seams.accessibility);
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
    installPickerControl(seams.picker);
    installGridControl(seams.grid);
}

} // namespace vantorel
