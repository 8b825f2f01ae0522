/*
 * Chooses the command that opens the desktop's notification settings and holds the slot for the
 * launcher that finds and starts programs. command() goes through the desktop names from left to
 * right, looks each up in a fixed table and asks the caller's `installed` function for the
 * program's path. It starts nothing itself; the caller hands the returned argv to the launcher.
 */
#include "menu/notification_settings.h"

#include "common/installed.h"

#include <array>
#include <cctype>

namespace vantorel {

namespace {

// Stands in until a real launcher is installed: with no program found, command() returns nothing
// and no start is attempted.
class NoPrograms final : public ProgramLauncher {
  public:
    std::optional<std::string> findProgram(const std::string&) override { return std::nullopt; }
    bool startDetached(const std::vector<std::string>&) override { return false; }
};

NoPrograms noPrograms;

struct SettingsProgram {
    std::string_view desktop; // as XDG_CURRENT_DESKTOP names it, compared without case
    std::string_view program;
    std::string_view argument; // empty: none
};

// Fixed argument lists: nothing from the environment reaches them.
constexpr std::array<SettingsProgram, 8> programs{{
    {"GNOME", "gnome-control-center", "notifications"},
    {"Unity", "gnome-control-center", "notifications"},
    {"Budgie", "gnome-control-center", "notifications"},
    {"KDE", "systemsettings", "kcm_notifications"},
    {"XFCE", "xfce4-notifyd-config", ""},
    {"MATE", "mate-notification-properties", ""},
    {"Cinnamon", "cinnamon-settings", "notifications"},
    {"LXQt", "lxqt-config-notificationd", ""},
}};

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    // The casts matter: tolower() is undefined for negative values, which a plain char above 127
    // can be.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace

VANTOREL_SEAM_SLOT(ProgramLauncher, programLauncher, installProgramLauncher, &noPrograms)

namespace NotificationSettings {

std::optional<std::vector<std::string>>
command(std::string_view currentDesktop,
        const std::function<std::optional<std::string>(const std::string&)>& installed) {
    // For "ubuntu:GNOME" the first pass takes "ubuntu", which matches no row, and leaves "GNOME";
    // the second finds gnome-control-center and yields its path followed by "notifications". An
    // empty name, as in ":KDE", matches no row and is passed over.
    while (!currentDesktop.empty()) {
        const std::size_t colon = currentDesktop.find(':');
        const std::string_view name = currentDesktop.substr(0, colon);
        currentDesktop =
            colon == std::string_view::npos ? std::string_view{} : currentDesktop.substr(colon + 1);
        for (const SettingsProgram& p : programs) {
            if (!sameName(name, p.desktop))
                continue;
            // A known desktop whose program is missing does not end the search; the names after it
            // still get their turn.
            if (const auto path = installed(std::string(p.program))) {
                std::vector<std::string> argv{*path};
                // An empty argument is left out, since the program would otherwise receive an
                // empty string as a real argument.
                if (!p.argument.empty())
                    argv.emplace_back(p.argument);
                return argv;
            }
        }
    }
    return std::nullopt;
}

} // namespace NotificationSettings

} // namespace vantorel
