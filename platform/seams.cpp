/*
 * Passes each member of the bundle to its own installer, null members included, in the order of
 * the VANTOREL_SEAMS list.
 */
#include "platform/seams.h"

#include "common/clock.h"
#include "common/main_queue.h"
#include "common/notify.h"
#include "grid/grid_control.h"
#include "hotkeys/event_tap.h"
#include "hotkeys/hot_key_manager.h"
#include "menu/notification_settings.h"
#include "menu/status_item.h"
#include "mover/move_queue.h"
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

void installSeams(const Seams& seams) {
// Becomes one call per list entry, for example installClock(seams.clock). The type is not needed
// here, but each installer must be declared by one of the headers above.
#define VANTOREL_INSTALL_SEAM(type, member, install) install(seams.member);
    VANTOREL_SEAMS(VANTOREL_INSTALL_SEAM)
#undef VANTOREL_INSTALL_SEAM
}

} // namespace vantorel
