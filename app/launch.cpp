#include "app/launch.h"

#include "app/diagnostics.h"
#include "app/entry.h"
#include "platform/command_line_platform.h"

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
    case LaunchMode::Kind::application:
        break;
    }
    return std::nullopt;
}

} // namespace vantorel
