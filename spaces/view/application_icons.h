#pragma once
// The icons of the applications whose windows the Grid's rows and the
// picker's title line name: the icon the application's desktop entry names
// (in the icon theme, or a file), else the window's own icon where the
// window system has one, else a generic one. Each application's is read once and kept;
// painting only draws what is kept. Main thread only.

#include "spaces/view/desktop_entries.h"
#include "spaces/window_enum.h"

#include <QIcon>
#include <QPixmap>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace vantorel {

class ApplicationIcons {
  public:
    static ApplicationIcons& shared();

    // The icon of `window`'s application, `side` pixels square (at the
    // screen's pixel ratio).
    QPixmap forWindow(const WindowRecord& window, int side);
    // The same for a window known by its id alone (the picker's): its
    // application is read from the window system first.
    QPixmap forWindow(CGWindowID window, int side);
    // What a window shows whose application has no icon that can be found.
    QPixmap generic(int side);

  private:
    const QIcon& iconOf(const std::string& key, CGWindowID window, const std::string& appID,
                        int side);
    QIcon fromDesktopEntry(const std::string& appID);
    const QIcon& genericIcon();
    QPixmap pixmap(const std::string& key, const QIcon& icon, int side);

    std::optional<DesktopEntries> entries_; // read at the first application without its own icon
    std::unordered_map<std::string, QIcon> icons_; // by application
    // A window known by id alone: its application's key and app id.
    std::unordered_map<CGWindowID, std::pair<std::string, std::string>> applicationOf_;
    std::map<std::pair<std::string, int>, QPixmap> pixmaps_;
    QIcon generic_;
};

} // namespace vantorel
