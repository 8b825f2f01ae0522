#include "app/launch.h"

#include "app/diagnostics.h"
#include "app/entry.h"
#include "platform/command_line_platform.h"

#include <cstdio>

namespace vantorel {

std::optional<int> runDiagnostics(const std::vector<std::string>& args) {
    static CommandLinePlatform platform;
    installSeams(platform.seams());

    const LaunchMode mode = dispatch(args);
    switch (mode.kind) {
    case LaunchMode::Kind::dump:
        return runSpaceDump();
    case LaunchMode::Kind::dumpWindows:
        return runWindowDump();
    case LaunchMode::Kind::move:
        return runMoveMode(mode.windowID, mode.spaceID);
    case LaunchMode::Kind::help:
        std::fputs(usageText().c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    case LaunchMode::Kind::version:
        std::fputs(versionText().c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    case LaunchMode::Kind::application:
        break;
    }
    return std::nullopt;
}

} // namespace vantorel
