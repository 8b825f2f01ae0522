// Vantorel: sends windows to other Spaces. The diagnostic options print the
// model (or make one move) and exit without starting any user interface.

#include <string>
#include <vector>

#include "app/diagnostics.h"
#include "app/entry.h"
#include "platform/x11/x11_accessibility.h"
#include "platform/x11/x11_window_server.h"

int main(int argc, char** argv) {
    using namespace vantorel;
    const std::vector<std::string> args(argv, argv + argc);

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
        // The application arrives with its start-up; until then there is nothing to run.
        return 0;
    }
    return 0;
}
