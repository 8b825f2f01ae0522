// Vantorel: sends windows to other Spaces. The diagnostic options print the
// model (or make one move) and exit without starting any user interface.
// Without them, it asks an application already running to show its Grid, or
// else becomes the application: it replaces itself with vantorel-app, which
// carries the user interface and its libraries, so that the scripted modes
// and a second start run as fast as a small command-line tool.

#include "app/entry.h"
#include "app/launch.h"
#include "common/helper_programs.h"
#include "common/log.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
    using namespace vantorel;
    const std::vector<std::string> args(argv, argv + argc);
    if (const auto status = runDiagnostics(args))
        return *status;
    // Said here, once: vantorel-app reads the same arguments again.
    if (const std::string complaint = notUnderstood(args); !complaint.empty())
        Log::console(complaint);
    // A second start asks the running application itself: loading the
    // toolkit only to send one line would cost several times more.
    if (const auto status = askRunningApplication())
        return *status;

    const auto dir = sys::executableDir();
    const auto app = dir ? sys::helperProgramIn(*dir, "vantorel-app") : std::nullopt;
    if (!app) {
        Log::console("vantorel: cannot start the application: vantorel-app is missing next to " +
                     dir.value_or("this program"));
        return 1;
    }
    // The process id stays the same: what the user started is what runs.
    ::execv(app->c_str(), argv);
    Log::console("vantorel: cannot start the application: " + *app + ": " + std::strerror(errno));
    return 1;
}
