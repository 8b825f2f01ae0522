#pragma once
// Launch at login through XDG autostart: our desktop entry in
// $XDG_CONFIG_HOME/autostart (default ~/.config/autostart), named after the
// application id. The entry counts as enabled when it exists and does not say
// Hidden=true, which is how desktops record "switched off" in the user's copy.

#include "services/login_item_service.h"

#include <optional>
#include <string>
#include <string_view>

namespace vantorel::xdg {

class XdgAutostart final : public LoginItemService {
  public:
    // `program` is what the entry starts; empty means the running executable
    // (/proc/self/exe resolved), read when registering.
    explicit XdgAutostart(std::string program = {});

    // notFound when there is no config folder to look in (no usable
    // XDG_CONFIG_HOME or home folder).
    LoginItemStatus status() override;
    // Writes the entry atomically, replacing any copy (also a hidden one).
    Status<LoginItemError> registerApp() override;
    // Removes the entry; a missing entry is fine.
    Status<LoginItemError> unregisterApp() override;

    // Where our entry lives; empty when there is no config folder. The
    // environment is read on every call.
    static std::optional<std::string> entryPath();

  private:
    std::string program_;
};

// The Exec value that starts `program` with no arguments, quoted so that no
// path can add arguments, expand a field code or break the line. Empty when
// the path holds a control character a desktop entry cannot carry.
std::optional<std::string> execValue(std::string_view program);

// The whole desktop entry, given the Exec value from execValue.
std::string desktopEntry(std::string_view exec);

// Whether the [Desktop Entry] group of `text` sets Hidden to true. Lenient:
// blank lines, comments, other groups and spaces around "=" are fine.
bool saysHidden(std::string_view text);

} // namespace vantorel::xdg
