#include "app/launch.h"

#include "app/diagnostics.h"
#include "app/entry.h"
#include "common/log.h"
#include "platform/linux/journal_log_sink.h"
#include "platform/linux/single_instance.h"
#include "platform/platform_factory.h"
#include "platform/seams.h"

#include <cstdio>
#include <filesystem>

namespace vantorel {

std::optional<int> runDiagnostics(const std::vector<std::string>& args) {
    const LaunchMode mode = dispatch(args);
    if (mode.kind == LaunchMode::Kind::application)
        return std::nullopt;

    // Texts of their own: no display needed.
    if (mode.kind == LaunchMode::Kind::help || mode.kind == LaunchMode::Kind::version) {
        const std::string text = mode.kind == LaunchMode::Kind::help ? usageText() : versionText();
        std::fputs(text.c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }

    // Log lines go where the application's go; standard output and error
    // carry only what the mode prints.
    sys::installSystemLog();

    // Without a window system every answer would be empty, and look like success.
    const Result<Platform*, std::string> platform = openPlatform();
    if (!platform) {
        Log::console("vantorel: " + platform.error());
        return 1;
    }
    // An answer read from nothing would look like an empty desktop.
    if (const std::optional<std::string> why = platform.value()->notReadable()) {
        Log::console("vantorel: " + *why);
        return 1;
    }
    static ReadingSeams reading(platform.value()->windowSystem());
    installSeams(reading.seams());

    switch (mode.kind) {
    case LaunchMode::Kind::dump:
        return runSpaceDump(platform.value()->noSpacesReason(), mode.json);
    case LaunchMode::Kind::dumpWindows:
        return runWindowDump(platform.value()->noSpacesReason(), mode.json);
    case LaunchMode::Kind::move:
        return runMoveMode(mode.windowID, mode.spaceID);
    case LaunchMode::Kind::help:
    case LaunchMode::Kind::version:
    case LaunchMode::Kind::application:
        break;
    }
    return std::nullopt;
}

std::optional<int> askRunningApplication() {
    const Result<SessionID, std::string> session = openedSession();
    if (!session)
        return std::nullopt;
    // The connection is the question: only a running application listens
    // there (a dead one's socket refuses), and it must be this user's.
    const std::filesystem::path folder = sys::instanceFolder();
    if (folder.empty() || !sys::requestShowGrid(folder, session.value().key, sys::Hangup::atExit))
        return std::nullopt;
    Log::console("Vantorel is already running on " + session.value().name);
    return 0;
}

} // namespace vantorel
