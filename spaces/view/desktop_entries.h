#pragma once
// The desktop entries of the installed applications (XDG: the
// `applications` folder of each data folder, `*.desktop`), read once, and
// the icon each names. Plain C++: the icon's name is looked up by the caller.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vantorel {

class DesktopEntries {
  public:
    // Reads the entries under each of `dataFolders`; where two have an entry
    // of the same name, the earlier folder's counts, as XDG orders them.
    explicit DesktopEntries(const std::vector<std::filesystem::path>& dataFolders);

    // $XDG_DATA_HOME (else ~/.local/share), then $XDG_DATA_DIRS (else
    // /usr/local/share and /usr/share).
    static std::vector<std::filesystem::path> dataFolders();

    // The Icon= of the entry for the application `appID` (an app id or an X
    // class): the entry named after it, as it is and then lower-cased, else
    // the one whose StartupWMClass is `appID`. None when no entry matches or
    // the one that does names no icon.
    std::optional<std::string> iconFor(std::string_view appID) const;

  private:
    std::unordered_map<std::string, std::string> iconByName_;    // entry's file id to Icon=
    std::unordered_map<std::string, std::string> iconByWmClass_; // StartupWMClass to Icon=
};

} // namespace vantorel
