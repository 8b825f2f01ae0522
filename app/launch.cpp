#include "app/launch.h"

#include "app/diagnostics.h"
#include "app/entry.h"
#include "platform/x11/x11_accessibility.h"
#include "platform/x11/x11_window_server.h"

namespace vantorel {

std::optional<int> runDiagnostics(const std::vector<std::string>& args) {
    static x11::X11WindowServer windowServerX11;
    static x11::X11Accessibility accessibilityX11;
    installWindowServer(&windowServerX11);
    installAccessibility(&accessibilityX11);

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
