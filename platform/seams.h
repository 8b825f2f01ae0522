#pragma once
// Every seam the core reaches the platform through, in one bundle. Start-up
// builds the bundle for this desktop (ReadingSeams in platform.h for the
// command-line modes, desktop/desktop_platform.h for the application) and
// installs it in one call; tests install fakes seam by seam or a bundle of
// their own.
//
// The seams are listed once, in VANTOREL_SEAMS; the bundle's members and
// installSeams() follow from it. Each seam's interface and slot (`x()` and
// `installX()`) live together in the folder of the subsystem that needs it.

namespace vantorel {

class Clock;
class MainQueue;
class WindowServer;
class Accessibility;
class OwnWindows;
class Permissions;
class LoginItemService;
class UrlOpener;
class AlertPresenter;
class UpdateFeedFetcher;
class UpdatePresenter;
class HotKeyService;
class MoveQueue;
class EventTapService;
class StatusBar;
class ProgramLauncher;
class PickerControl;
class GridControl;
class DesktopChanges;
class WindowPlacement;
namespace Notify {
class NotificationCenter;
}

// X(interface, member, installer)
#define VANTOREL_SEAMS(X)                                                                          \
    X(Clock, clock, installClock)                                                                  \
    X(MainQueue, mainQueue, installMainQueue)                                                      \
    X(WindowServer, windowServer, installWindowServer)                                             \
    X(Accessibility, accessibility, installAccessibility)                                          \
    /* Null where the toolkit's raise and activation suffice. */                                   \
    X(OwnWindows, ownWindows, installOwnWindows)                                                   \
    X(Notify::NotificationCenter, notifications, Notify::installNotificationCenter)                \
    X(Permissions, permissions, installPermissions)                                                \
    X(LoginItemService, loginItems, installLoginItemService)                                       \
    X(UrlOpener, urlOpener, installUrlOpener)                                                      \
    X(AlertPresenter, alerts, installAlertPresenter)                                               \
    X(UpdateFeedFetcher, updateFeed, installUpdateFeedFetcher)                                     \
    X(UpdatePresenter, updatePresenter, installUpdatePresenter)                                    \
    X(HotKeyService, hotKeys, installHotKeyService)                                                \
    X(MoveQueue, moveQueue, installMoveQueue)                                                      \
    X(EventTapService, eventTap, installEventTapService)                                           \
    X(StatusBar, statusBar, installStatusBar)                                                      \
    X(ProgramLauncher, programs, installProgramLauncher)                                           \
    /* What the Grid listens to while it is shown. */                                              \
    X(DesktopChanges, desktopChanges, installDesktopChanges)                                       \
    /* Null where our windows place themselves (X11). */                                           \
    X(WindowPlacement, windowPlacement, installWindowPlacement)                                    \
    /* The front ends' windows: the picker's and the Grid's panels are built */                    \
    /* by the application over the platform; the menu is the status bar's. */                      \
    X(PickerControl, picker, installPickerControl)                                                 \
    X(GridControl, grid, installGridControl)

// A null member stands for that seam's default (see each seam's header):
// `Seams{}` is the null platform, which answers "nothing" everywhere.
struct Seams {
#define VANTOREL_SEAM_MEMBER(type, member, install) type* member = nullptr;
    VANTOREL_SEAMS(VANTOREL_SEAM_MEMBER)
#undef VANTOREL_SEAM_MEMBER
};

// Installs every member of `seams`, defaults for the null ones. The objects
// must outlive their installation.
void installSeams(const Seams& seams);

} // namespace vantorel
