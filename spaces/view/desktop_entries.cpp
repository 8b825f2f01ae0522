/*
 * Reads the .desktop files below each data folder once, in the constructor, into two tables: icon
 * by file id and icon by StartupWMClass. For each id the first file met goes through readEntry(),
 * and its icon is kept if the entry is not hidden and names one. iconFor() then searches the
 * tables without touching the disk, so an existing object does not notice entries installed later.
 * The order of the folders, which dataFolders() supplies, decides which of two files with the same
 * id counts.
 */
#include "spaces/view/desktop_entries.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <system_error>

namespace vantorel {

namespace {

namespace fs = std::filesystem;

// No real entry comes near; a larger file is not read.
constexpr std::uintmax_t kMaxEntryBytes = 64 * 1024;
// Counted over all the folders together, and only for files handed to readEntry(): duplicates and
// other files passed on the walk do not use it up.
constexpr std::size_t kMaxEntries = 20000;

struct Entry {
    std::string icon, wmClass;
    bool hidden = false;
};

// The result points into the caller's string and lasts no longer than it. A carriage return is cut
// at the end, so files with CRLF line ends read the same.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// The keys of the [Desktop Entry] group; none for a file without that group.
std::optional<Entry> readEntry(const fs::path& file) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(file, error);
    if (error || size > kMaxEntryBytes)
        return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    Entry entry;
    bool inGroup = false, seenGroup = false;
    for (std::string line; std::getline(in, line);) {
        const std::string_view text = trimmed(line);
        if (text.empty() || text.front() == '#')
            continue;
        if (text.front() == '[') {
            if (inGroup)
                break; // the first group is the entry's; others are actions
            inGroup = text == "[Desktop Entry]";
            seenGroup = seenGroup || inGroup;
            if (!inGroup)
                return std::nullopt;
            continue;
        }
        // A key ahead of the first group header: not laid out as an entry, so the file is dropped.
        if (!inGroup)
            return std::nullopt;
        // Split at the first equals sign: a value may hold more of them.
        const std::size_t equals = text.find('=');
        if (equals == std::string_view::npos)
            continue;
        const std::string_view key = trimmed(text.substr(0, equals));
        const std::string_view value = trimmed(text.substr(equals + 1));
        // Keys must match in full, so a translated "Icon[de]" is passed over. A repeated key
        // overwrites the earlier value.
        if (key == "Icon")
            entry.icon = value;
        else if (key == "StartupWMClass")
            entry.wmClass = value;
        else if (key == "Hidden")
            entry.hidden = value == "true";
    }
    if (!seenGroup)
        return std::nullopt;
    return entry;
}

std::string lowered(std::string_view s) {
    std::string out(s);
    // The unsigned char matters: std::tolower is undefined for the negative values a plain char
    // may have.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

} // namespace

DesktopEntries::DesktopEntries(const std::vector<fs::path>& dataFolders) {
    std::unordered_map<std::string, bool> seen; // file id: an earlier folder decided it
    std::size_t read = 0;
    for (const fs::path& folder : dataFolders) {
        const fs::path applications = folder / "applications";
        std::error_code error;
        // An entry in a subfolder has the subfolder in its id: kde/x.desktop is kde-x.
        fs::recursive_directory_iterator it(applications,
                                            fs::directory_options::skip_permission_denied, error);
        // A missing `applications` folder sets `error` at construction; the loop is then skipped
        // and the next folder is tried.
        for (; !error && it != fs::recursive_directory_iterator() && read < kMaxEntries;
             it.increment(error)) {
            // Depth counts from 0 directly in `applications`: a/b/x.desktop is at depth 2 and is
            // read, a/b/c/x.desktop at depth 3 is not.
            if (it.depth() > 2) {
                it.disable_recursion_pending();
                continue;
            }
            const fs::path& file = it->path();
            if (file.extension() != ".desktop" || !it->is_regular_file(error))
                continue;
            // Only the last extension goes: org.kde.dolphin.desktop has the id org.kde.dolphin.
            std::string id = file.lexically_relative(applications).replace_extension().string();
            std::replace(id.begin(), id.end(), '/', '-');
            // The id is taken before the file is read, so a hidden or unreadable entry in an
            // earlier folder still masks the one of the same id in a later folder.
            if (!seen.try_emplace(id, true).second)
                continue;
            ++read;
            const std::optional<Entry> entry = readEntry(file);
            if (!entry || entry->hidden || entry->icon.empty())
                continue;
            iconByName_.emplace(id, entry->icon);
            // emplace keeps what is there: of several entries with one class, the first read gives
            // the icon.
            if (!entry->wmClass.empty())
                iconByWmClass_.emplace(entry->wmClass, entry->icon);
        }
    }
}

std::vector<fs::path> DesktopEntries::dataFolders() {
    std::vector<fs::path> out;
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    // A relative XDG_DATA_HOME is ignored, as if it were unset.
    if (dataHome && *dataHome == '/')
        out.emplace_back(dataHome);
    else if (home && *home)
        out.push_back(fs::path(home) / ".local/share");
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    const std::string_view list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
    // The end is clamped to the list's size, so the last folder needs no colon after it. "/a::/b"
    // gives /a at 0, an empty piece at 3, which is skipped, and /b at 4; then `at` is 7, past the
    // size of 6, and the loop ends.
    for (std::size_t at = 0; at <= list.size();) {
        const std::size_t end = std::min(list.find(':', at), list.size());
        const std::string_view dir = list.substr(at, end - at);
        if (!dir.empty() && dir.front() == '/')
            out.emplace_back(dir);
        at = end + 1;
    }
    return out;
}

std::optional<std::string> DesktopEntries::iconFor(std::string_view appID) const {
    if (appID.empty())
        return std::nullopt;
    // Only the asked name is lower-cased, not the ids: "Firefox" finds firefox.desktop, but
    // "firefox" does not find Firefox.desktop.
    for (const std::string& name : {std::string(appID), lowered(appID)})
        if (auto it = iconByName_.find(name); it != iconByName_.end())
            return it->second;
    if (auto it = iconByWmClass_.find(std::string(appID)); it != iconByWmClass_.end())
        return it->second;
    return std::nullopt;
}

} // namespace vantorel
