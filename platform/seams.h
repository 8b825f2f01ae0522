#pragma once
// Every seam the core reaches the platform through, in one bundle. Start-up
// builds the bundle for this desktop (the chosen Platform's command-line
// seams for the command-line modes, desktop/desktop_platform.h for the
// application) and installs it in one call; tests install fakes seam by seam
// or a bundle of their own.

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

// A null member stands for that seam's default (see each seam's header):
// `Seams{}` is the null platform, which answers "nothing" everywhere.
struct Seams {
    Clock* clock = nullptr;
    MainQueue* mainQueue = nullptr;
    WindowServer* windowServer = nullptr;
    Accessibility* accessibility = nullptr;
    OwnWindows* ownWindows = nullptr;
    Notify::NotificationCenter* notifications = nullptr;
    Permissions* permissions = nullptr;
    LoginItemService* loginItems = nullptr;
    UrlOpener* urlOpener = nullptr;
    AlertPresenter* alerts = nullptr;
    UpdateFeedFetcher* updateFeed = nullptr;
    UpdatePresenter* updatePresenter = nullptr;
    HotKeyService* hotKeys = nullptr;
    MoveQueue* moveQueue = nullptr;
    EventTapService* eventTap = nullptr;
    StatusBar* statusBar = nullptr;
    ProgramLauncher* programs = nullptr;
    // What the Grid listens to while it is shown.
    DesktopChanges* desktopChanges = nullptr;
    // Null where our windows place themselves (X11).
    WindowPlacement* windowPlacement = nullptr;
    // The front ends' windows. The menu is the status bar's; the picker's
    // and the Grid's panels are built by the application over the platform.
    PickerControl* picker = nullptr;
    GridControl* grid = nullptr;
};

// `under` with every member that `over` sets put in its place.
Seams overlay(Seams under, const Seams& over);

// Installs every member of `seams`, defaults for the null ones. The objects
// must outlive their installation.
void installSeams(const Seams& seams);

} // namespace vantorel
