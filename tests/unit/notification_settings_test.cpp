// Which program opens the desktop's own notification settings.

#include "menu/notification_settings.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace vantorel::test {
namespace {

TEST(NotificationSettings, PicksTheRunningDesktopsInstalledProgram) {
    // Builds a lookup that knows only the given programs and answers nullopt for others. The list
    // is captured by copy because the parameter is gone by the time the returned function is
    // called.
    const auto have = [](std::vector<std::string> programs) {
        return [programs](const std::string& name) -> std::optional<std::string> {
            if (std::find(programs.begin(), programs.end(), name) == programs.end())
                return std::nullopt;
            return "/usr/bin/" + name;
        };
    };
    using Argv = std::optional<std::vector<std::string>>;
    // Each row gives the desktop names, the installed programs and the expected command, whose
    // first element is the full path. In the KDE row GNOME's program is installed too and must not
    // be taken. In "KDE:GNOME" the KDE program is missing, so the search moves on to GNOME. The
    // lower-case "xfce" is recognised, and its program gets no argument.
    const std::vector<std::tuple<const char*, std::vector<std::string>, Argv>> cases = {
        {"GNOME",
         {"gnome-control-center"},
         Argv{{"/usr/bin/gnome-control-center", "notifications"}}},
        {"KDE",
         {"systemsettings", "gnome-control-center"},
         Argv{{"/usr/bin/systemsettings", "kcm_notifications"}}},
        {"xfce", {"xfce4-notifyd-config"}, Argv{{"/usr/bin/xfce4-notifyd-config"}}},
        // The first desktop named that has its program installed.
        {"ubuntu:GNOME",
         {"gnome-control-center"},
         Argv{{"/usr/bin/gnome-control-center", "notifications"}}},
        {"KDE:GNOME",
         {"gnome-control-center"},
         Argv{{"/usr/bin/gnome-control-center", "notifications"}}},
        // Known desktop, program missing; unknown desktop; none at all.
        {"GNOME", {"systemsettings"}, std::nullopt},
        {"openbox", {"gnome-control-center"}, std::nullopt},
        {"", {"gnome-control-center"}, std::nullopt},
    };
    for (const auto& [desktop, installed, expected] : cases)
        EXPECT_EQ(NotificationSettings::command(desktop, have(installed)), expected) << desktop;
}
} // namespace
} // namespace vantorel::test
