// Finding an application's desktop entry and the icon it names, over entries
// written under a temporary folder.

#include "spaces/view/desktop_entries.h"
#include "tests/support/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace vantorel {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

TEST(DesktopEntries, FindTheIconByTheEntrysNameOrItsStartupWMClass) {
    test::TempDir home("vantorel-entries"), system("vantorel-entries");
    const fs::path mine = home.path() / "applications", theirs = system.path() / "applications";
    write(mine / "org.example.Notes.desktop",
          "# a comment\n[Desktop Entry]\nName=Notes\nIcon=org.example.Notes\n"
          "[Desktop Action new]\nIcon=wrong\n");
    write(mine / "mailer.desktop", "[Desktop Entry]\nIcon = /opt/mail/mail.png \n");
    write(mine / "browser-nightly.desktop",
          "[Desktop Entry]\nIcon=browser-nightly\nStartupWMClass=Navigator\n");
    // The user's entry hides the system's of the same name.
    write(theirs / "mailer.desktop", "[Desktop Entry]\nIcon=system-mail\n");
    write(theirs / "kde/editor.desktop", "[Desktop Entry]\nIcon=kde-editor\n");
    write(theirs / "gone.desktop", "[Desktop Entry]\nIcon=gone\nHidden=true\n");
    write(theirs / "noicon.desktop", "[Desktop Entry]\nName=No icon\n");
    // Malformed: keys before any group, another group first, binary garbage.
    write(theirs / "loose.desktop", "Icon=loose\n[Desktop Entry]\nIcon=loose\n");
    write(theirs / "other.desktop", "[Something Else]\nIcon=other\n");
    write(theirs / "garbage.desktop", std::string("\0\xff\xfe[Desktop Entry\n\0", 20));
    write(theirs / "huge.desktop", "[Desktop Entry]\nIcon=huge\n" + std::string(70000, '#'));

    const DesktopEntries entries({home.path(), system.path(), home.path() / "missing"});
    const struct {
        const char* appID;
        std::optional<std::string> icon;
    } cases[] = {
        {"org.example.Notes", "org.example.Notes"}, // the entry's name, as it is
        {"Mailer", "/opt/mail/mail.png"},           // lower-cased, the user's entry
        {"Navigator", "browser-nightly"},           // StartupWMClass
        {"kde-editor", "kde-editor"},               // a subfolder joins the name
        {"navigator-x", std::nullopt},
        {"gone", std::nullopt},
        {"noicon", std::nullopt},
        {"loose", std::nullopt},
        {"other", std::nullopt},
        {"garbage", std::nullopt},
        {"huge", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(entries.iconFor(c.appID), c.icon) << c.appID;
}

TEST(DesktopEntries, DataFoldersFollowXdgWithItsDefaults) {
    const auto set = [](const char* name, const char* value) {
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    };
    set("HOME", "/home/u");
    set("XDG_DATA_HOME", nullptr);
    set("XDG_DATA_DIRS", nullptr);
    EXPECT_EQ(DesktopEntries::dataFolders(),
              (std::vector<fs::path>{"/home/u/.local/share", "/usr/local/share", "/usr/share"}));
    // Relative entries are ignored, as XDG says.
    set("XDG_DATA_HOME", "/data/home");
    set("XDG_DATA_DIRS", "/a:relative::/b");
    EXPECT_EQ(DesktopEntries::dataFolders(), (std::vector<fs::path>{"/data/home", "/a", "/b"}));
}

} // namespace
} // namespace vantorel
