#include "app/application.h"

#include "common/app_info.h"
#include "common/helper_programs.h"
#include "common/log.h"
#include "common/notify.h"
#include "common/serial_queue.h"
#include "hotkeys/hot_key_manager.h"
#include "hotkeys/numeric_hotkeys.h"
#include "menu/menubar_controller.h"
#include "mover/yabai_supervisor.h"
#include "platform/desktop/desktop_platform.h"
#include "platform/linux/journal_log_sink.h"
#include "platform/qt/quit_signals.h"
#include "platform/seams.h"
#include "platform/x11/connection.h"
#include "services/permission_prompts.h"
#include "services/updater.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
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

} // namespace

int runApplication(int argc, char** argv) {
    sys::installSystemLog();
    Log::general.info("boot: pid=" + std::to_string(::getpid()));

    // Everything here needs the X display; without one there is nothing to run.
    auto hotKeyConnection = x11::Connection::open();
    if (!hotKeyConnection) {
        const char* display = std::getenv("DISPLAY");
        Log::console(std::string("vantorel: cannot open the X display ") +
                     (display && *display ? display : "(DISPLAY is not set)"));
        return 1;
    }

    // An accessory application: no main window and no taskbar entry. It runs
    // until asked to quit, with or without windows open.
    static int qtArgc = argc;
    new QApplication(qtArgc, argv);
    QApplication::setApplicationName(kProductName);
    QApplication::setDesktopFileName(kAppID);
    QApplication::setQuitOnLastWindowClosed(false);
    qt::quitOnTerminationSignals();
    // Kept to the end of the process: nothing is torn down at quit.
    auto* platform = new DesktopPlatform(std::move(hotKeyConnection), launcherPath());
    installSeams(platform->seams());

    Notify::requestAuth();
    PermissionPrompts::request();
    // The status item comes up before any hot key. Never destroyed: the
    // menu's items point at it.
    const auto controller = std::make_shared<MenubarController>();
    controller->install();
    NumericHotkeys::registerHotkeys();
    HotKeyManager::shared().reportFailures();
    Updater::shared();
    // The user interface is up while yabai is found or started.
    asyncBackground([] { YabaiSupervisor::shared().ensureRunning(); });
    static std::shared_ptr<MenubarController> keepAlive;
    keepAlive = controller;

    const int status = QApplication::exec();
    // Background work (the supervisor, a move in flight) may still run: end
    // without tearing anything down under it.
    std::fflush(nullptr);
    std::_Exit(status);
}

} // namespace vantorel
