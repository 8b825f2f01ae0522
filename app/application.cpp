#include "app/application.h"

#include "common/app_info.h"
#include "common/helper_programs.h"
#include "common/log.h"
#include "common/notify.h"
#include "common/serial_queue.h"
#include "grid/grid_control.h"
#include "grid/view/grid_panel.h"
#include "hotkeys/hot_key_manager.h"
#include "hotkeys/numeric_hotkeys.h"
#include "menu/menubar_controller.h"
#include "mover/yabai_supervisor.h"
#include "picker/picker_hotkey.h"
#include "picker/title_bar_click_tap.h"
#include "picker/view/picker_panel.h"
#include "platform/desktop/desktop_platform.h"
#include "platform/linux/journal_log_sink.h"
#include "platform/linux/single_instance.h"
#include "platform/platform_factory.h"
#include "platform/qt/quit_signals.h"
#include "platform/seams.h"
#include "services/permission_prompts.h"
#include "services/updater.h"
#include "yabai/socket_path.h"

#include <QApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

namespace vantorel {

namespace {

// What launch at login starts: the `vantorel` that started us (beside us in
// the build tree, in ../../bin when installed in libexec/vantorel), else
// this program itself.
std::string launcherPath() {
    namespace fs = std::filesystem;
    const auto dir = sys::executableDir();
    if (!dir)
        return {};
    for (const fs::path& candidate :
         {fs::path(*dir) / "vantorel", (fs::path(*dir) / ".." / ".." / "bin" / "vantorel")}) {
        std::error_code ec;
        const fs::path real = fs::canonical(candidate, ec);
        if (!ec)
            return real.string();
    }
    return {};
}

// The window system the application runs on.
const Platform* windowSystem = nullptr;

// The window system is gone: nothing can be shown or grabbed any more. Ends at once
// with status 1, without running destructors under the background threads
// (the supervisor may be reporting on the yabai that died with the display).
[[noreturn]] void displayLost() {
    Log::general.error("lost the " + (windowSystem ? windowSystem->displayKind() : "display") +
                       "; quitting");
    std::fflush(nullptr);
    std::_Exit(1);
}

// Everything here needs the window system; without one there is nothing to
// run. Null, told on the console, when there is none.
Platform* openWindowSystem() {
    const Result<Platform*, std::string> opened = openPlatform();
    if (!opened) {
        Log::console("vantorel: " + opened.error());
        return nullptr;
    }
    windowSystem = opened.value();
    return opened.value();
}

// One application per user and session (an X screen). A second start
// touches nothing (no key grab, no session bus, no yabai): it asks the
// running one to show its Grid window and ends. The lock file finds the
// running one to ask; the window system has the last word, so that no
// environment (another runtime folder, none at all) lets two run.
// Null when another one runs and has been asked.
sys::SingleInstance* claimInstance(Platform& system) {
    auto* instance = new sys::SingleInstance(sys::instanceFolder(), system.instanceKey());
    const Result<bool, std::string> claimed =
        instance->state() == sys::SingleInstance::State::alreadyRunning
            ? Result<bool, std::string>(false)
            : system.claimSession();
    if (!claimed)
        Log::general.error("cannot claim the session: " + claimed.error());
    else if (!claimed.value()) {
        instance->requestShowGrid();
        Log::console("Vantorel is already running on " + system.sessionName());
        return nullptr;
    }
    if (instance->state() == sys::SingleInstance::State::unavailable)
        Log::general.error("no instance lock, so a second start cannot reach this one: " +
                           instance->error());
    return instance;
}

// An accessory application: no main window and no taskbar entry. It runs
// until asked to quit, with or without windows open.
void startToolkit(Platform& system, int argc, char** argv) {
    static int qtArgc = argc;
    ::setenv("QT_QPA_PLATFORM", system.qtPlatformName().c_str(), 1);
    qt::onLostDisplayWarning(&displayLost);
    new QApplication(qtArgc, argv);
    QApplication::setApplicationName(kProductName);
    QApplication::setDesktopFileName(kAppID);
    QApplication::setQuitOnLastWindowClosed(false);
    qt::quitOnTerminationSignals();
}

// Kept to the end of the process: nothing is torn down at quit. Null, told
// on the console, when it cannot be opened.
DesktopPlatform* openDesktop(Platform& system) {
    auto* platform = new DesktopPlatform(system, launcherPath());
    platform->onDisplayLost(&displayLost);
    if (const Status<std::string> open = platform->open(); !open) {
        Log::console("vantorel: " + open.error());
        return nullptr;
    }
    return platform;
}

// The front ends' windows are Qt's, made over the platform: created here,
// on first use, and reached through their seams from then on.
void installFrontEnds(DesktopPlatform& platform) {
    Seams seams = platform.seams();
    seams.picker = &PickerPanel::shared();
    seams.grid = &GridPanel::shared();
    installSeams(seams);
}

// A second start is the way in for a user who sees no tray icon.
void answerSecondStarts(sys::SingleInstance* instance) {
    instance->setShowGridHandler([] { gridControl().show(); });
    if (instance->listenFd() >= 0) {
        auto* requests = new QSocketNotifier(instance->listenFd(), QSocketNotifier::Read,
                                             QApplication::instance());
        QObject::connect(requests, &QSocketNotifier::activated,
                         [instance] { instance->serviceRequests(); });
    }
}

// The status item, the hot keys and the services behind them, in that order.
void startServices() {
    Notify::requestAuth();
    PermissionPrompts::request();
    // The status item comes up before any hot key. Never destroyed: the
    // menu's items point at it.
    const auto controller = std::make_shared<MenubarController>();
    controller->install();
    NumericHotkeys::registerHotkeys();
    PickerHotkey::registerHotkey();
    NumericHotkeys::registerFollowAndTakeBack();
    HotKeyManager::shared().reportFailures();
    TitleBarClickTap::shared().install();
    Updater::shared();
    // A yabai left running by an earlier launch is found by who answers on its socket.
    YabaiSupervisor::installServerFinder([]() -> std::optional<pid_t> {
        const auto location = yabai_server::socketLocation();
        return location ? yabai_server::serverPID(location.value().path) : std::nullopt;
    });
    // The user interface is up while yabai is found or started.
    asyncBackground([] { YabaiSupervisor::shared().ensureRunning(); });
    static std::shared_ptr<MenubarController> keepAlive;
    keepAlive = controller;
}

// Background work (the supervisor, a move in flight) may still run once the
// event loop ends: the process ends without tearing anything down under it.
// The activation socket goes with it; the lock file stays, as removing it
// would let two starts lock two different files.
[[noreturn]] void runUntilQuit(DesktopPlatform& platform, sys::SingleInstance* instance) {
    const int status = QApplication::exec();
    platform.close();
    delete instance;
    std::fflush(nullptr);
    std::_Exit(status);
}

} // namespace

int runApplication(int argc, char** argv) {
    sys::installSystemLog();
    Log::general.info("boot: pid=" + std::to_string(::getpid()));
    Platform* system = openWindowSystem();
    if (!system)
        return 1;
    // Said here, in one line: the toolkit would abort without a word of why.
    if (const std::optional<std::string> why = system->windowsUnavailable()) {
        Log::console("vantorel: " + *why);
        return 1;
    }
    // From the moment a second start can find us, a SIGTERM quits cleanly.
    qt::catchTerminationSignals();
    sys::SingleInstance* instance = claimInstance(*system);
    if (!instance)
        return 0;
    startToolkit(*system, argc, argv);
    DesktopPlatform* platform = openDesktop(*system);
    if (!platform)
        return 1;
    installFrontEnds(*platform);
    answerSecondStarts(instance);
    startServices();
    runUntilQuit(*platform, instance);
}

} // namespace vantorel
