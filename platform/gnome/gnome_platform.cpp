/*
 * Picks GNOME as the platform from the process environment and hands out its parts.
 * open_gnome_platform() lets notGnome() decide first, and an object is built when no reason
 * against it comes back. The constructor then fixes the display name and the instance key, so a
 * later change of $WAYLAND_DISPLAY does not move them. The desktop session and the server backend
 * are opened apart from windowSystem_, which keeps a connection of its own for reading.
 */
#include "platform/gnome/gnome_platform.h"

#include "common/wayland_display.h"
#include "platform/gnome/gnome_server_backend.h"
#include "platform/gnome/gnome_session.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace vantorel::gnome {

namespace {

// libwayland's own default when WAYLAND_DISPLAY is not set.
constexpr const char* kDefaultDisplay = "wayland-0";

const char* env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

} // namespace

bool isGnomeWayland(const char* waylandDisplay, const char* currentDesktop) {
    // A substring match, since the variable may be a list: "ubuntu:GNOME" passes, "KDE" does not,
    // and neither does lower-case "gnome".
    return waylandDisplay && *waylandDisplay && currentDesktop &&
           std::strstr(currentDesktop, "GNOME") != nullptr;
}

// With runtime folder /run/user/1000, both "wayland-0" and "/run/user/1000/wayland-0" give
// "gnome-wayland-0". A socket elsewhere keeps its whole path, so "/tmp/wayland-0" becomes
// "gnome-_tmp_wayland-0".
std::string sessionKeyFor(const char* waylandDisplay, const char* runtimeDir) {
    std::string name = waylandDisplay && *waylandDisplay ? waylandDisplay : kDefaultDisplay;
    // "$XDG_RUNTIME_DIR/wayland-0" is the display "wayland-0".
    if (runtimeDir && *runtimeDir && !name.empty() && name.front() == '/') {
        // Compared as folders, whatever separators they are written with.
        const auto folder = [](const std::filesystem::path& p) {
            const std::filesystem::path normal = p.lexically_normal();
            // "/run/user/1000/" ends in an empty file name, and its parent path is the same folder
            // without the slash. The comparison is purely textual: symbolic links are not
            // followed.
            return normal.has_filename() ? normal : normal.parent_path();
        };
        const std::filesystem::path path(name);
        if (folder(path.parent_path()) == folder(runtimeDir))
            name = path.filename().string();
    }
    for (char& c : name) {
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        if (!safe)
            c = '_';
    }
    return "gnome-" + name;
}

GnomePlatform::GnomePlatform()
    : display_(*env("WAYLAND_DISPLAY") ? env("WAYLAND_DISPLAY") : kDefaultDisplay),
      key_(sessionKeyFor(env("WAYLAND_DISPLAY"), env("XDG_RUNTIME_DIR"))) {}

std::string GnomePlatform::noSpacesReason() const {
    // Asks about window 0, which spares reading the whole window list. A failed read gives the
    // better reason, so it goes first.
    auto desktop = windowSystem_.read(0);
    if (!desktop)
        return printed(desktop.error());
    return "GNOME Shell reports no workspaces";
}

std::optional<std::string> GnomePlatform::windowsUnavailable() const {
    return waylandDisplayUnreachable(display_, std::getenv("XDG_RUNTIME_DIR"));
}

std::optional<std::string> GnomePlatform::notReadable() {
    if (const Status<ShellError> answers = windowSystem_.check(); !answers)
        return printed(answers.error());
    return std::nullopt;
}

Result<std::unique_ptr<DesktopSession>, std::string>
GnomePlatform::openDesktop(EventLoop& loop, std::function<void()> lost) {
    return GnomeDesktopSession::open(loop, std::move(lost));
}

Result<std::unique_ptr<ServerBackend>, std::string> GnomePlatform::openServerBackend() {
    return GnomeServerBackend::open();
}

} // namespace vantorel::gnome

namespace vantorel {

// The entry point platform_factory.cpp lists.

namespace {

std::optional<std::string> notGnome() {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    if (gnome::isGnomeWayland(wayland, desktop))
        return std::nullopt;
    // From here on the session is refused, and the checks look for the most telling reason. The
    // last message may build a string from `desktop` because the check before it has ruled out
    // null.
    if (!wayland || !*wayland)
        return std::string("$WAYLAND_DISPLAY is not set, so this is no GNOME Wayland session");
    if (!desktop || !*desktop)
        return std::string("$XDG_CURRENT_DESKTOP is not set, so this is no GNOME session");
    return "$XDG_CURRENT_DESKTOP (" + std::string(desktop) + ") does not name GNOME";
}

} // namespace

Result<std::unique_ptr<Platform>, std::string> open_gnome_platform() {
    if (auto why = notGnome())
        return Failed{*why};
    return std::unique_ptr<Platform>(std::make_unique<gnome::GnomePlatform>());
}

} // namespace vantorel
