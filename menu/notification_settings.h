#pragma once
// Opening the desktop's notification settings. Linux desktops have no one
// settings page per application, so we start the running desktop's own
// notification settings program when it is known and installed.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

// The program-launch seam: starts a program detached from us, without a shell.
class ProgramLauncher {
  public:
    virtual ~ProgramLauncher() = default;
    // Searches PATH for `name` (no slash); the full path or nothing.
    virtual std::optional<std::string> findProgram(const std::string& name) = 0;
    // False when the program could not be started.
    virtual bool startDetached(const std::vector<std::string>& argv) = 0;
};

ProgramLauncher& programLauncher();
// Null restores the default, which finds and starts nothing. The caller
// keeps `launcher` alive.
void installProgramLauncher(ProgramLauncher* launcher);

namespace NotificationSettings {

// The command that opens the notification settings of the desktop named by
// `currentDesktop` (XDG_CURRENT_DESKTOP: names separated by ':'), given which
// programs `installed` finds; the first desktop named that has a known and
// installed program wins. Nothing when none fits. argv[0] is the found path.
std::optional<std::vector<std::string>>
command(std::string_view currentDesktop,
        const std::function<std::optional<std::string>(const std::string&)>& installed);

} // namespace NotificationSettings

} // namespace vantorel
