/*
 * Turns launch at login on and off by writing, reading and deleting one desktop entry in the
 * user's autostart folder. Registering escapes the program's path, builds the entry's text,
 * creates the missing folders and swaps the finished file into place; the status is worked out
 * afresh from that file on each call. Apart from the program path given at construction no state
 * is kept, so changes made to the entry by other programs are seen. Failing system calls on the
 * write and remove paths come back as a LoginItemError holding the path and the errno text.
 */
#include "platform/linux/xdg_autostart.h"

#include "common/app_info.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vantorel::xdg {

namespace {

std::optional<std::string> configHome() {
    // Relative values are invalid per the base-directory rules and ignored.
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && x[0] == '/')
        return std::string(x);
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return std::string(home) + "/.config";
    // The strings in the passwd entry point into this buffer, so the result is copied out before
    // it goes away. getpwuid_r also returns 0 when the user has no entry, which is why `found` is
    // tested as well.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/')
        return std::string(found->pw_dir) + "/.config";
    return std::nullopt;
}

std::optional<std::string> autostartDir() {
    auto home = configHome();
    if (!home)
        return std::nullopt;
    return *home + "/autostart";
}

Failed<LoginItemError> failure(const std::string& what, const std::string& path, int error) {
    return Failed{LoginItemError{"could not " + what + " " + path + ": " + std::strerror(error)}};
}

// mkdir -p, with a file in the way reported as "Not a directory".
Status<LoginItemError> makeFolders(const std::string& dir) {
    // Visits each prefix in turn: "/home/u/.config" gives "/home", "/home/u", then the whole path
    // once find returns npos. Starting at 1 skips the root slash, so no empty name reaches mkdir.
    for (size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
        const std::string part = dir.substr(0, slash);
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return failure("create folder", part, errno);
        // EEXIST is also what mkdir reports for a plain file, so the type is checked separately.
        // stat follows links, which lets a symlink to a folder pass.
        struct stat st {};
        if (::stat(part.c_str(), &st) != 0)
            return failure("create folder", part, errno);
        if (!S_ISDIR(st.st_mode))
            return failure("create folder", part, ENOTDIR);
        if (slash == std::string::npos)
            return Unit{};
    }
}

bool writeAll(int fd, const std::string& text) {
    const char* p = text.data();
    size_t left = text.size();
    // write may take only part of the text, so the loop goes on from where it stopped; a call
    // interrupted by a signal is repeated.
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

// Temporary file in the same folder, flushed to disk, then renamed over the
// entry: a session starting meanwhile sees the old entry or the new one, never
// half of one.
Status<LoginItemError> writeAtomically(const std::string& dir, const std::string& path,
                                       const std::string& text) {
    // mkostemp replaces the six X's in place, so `temp` then holds the real name. Staying in the
    // target folder keeps the rename within one file system.
    std::string temp = dir + "/." + kAppID + ".desktop.XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return failure("write", path, errno);
    // mkostemp creates the file with mode 0600, hence the fchmod. The chain stops at the first
    // failing step, and errno is saved before close can overwrite it.
    const bool written = writeAll(fd, text) && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
    const int writeError = errno;
    if (::close(fd) != 0 && written) {
        const int closeError = errno;
        ::unlink(temp.c_str());
        return failure("write", path, closeError);
    }
    if (!written) {
        ::unlink(temp.c_str());
        return failure("write", path, writeError);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int renameError = errno;
        ::unlink(temp.c_str());
        return failure("write", path, renameError);
    }
    // Make the rename itself durable; the entry is in place either way.
    if (const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return Unit{};
}

// Returns a view into `s`, valid only as long as the text behind it. Dropping "\r" lets files with
// CRLF line ends parse too.
std::string_view trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

// Accepts "1" and "true" in any letter case. The length test keeps the index within both strings,
// and the cast is needed because tolower is undefined for negative char values.
bool isTrue(std::string_view value) {
    if (value == "1")
        return true;
    if (value.size() != 4)
        return false;
    for (size_t i = 0; i < 4; ++i)
        if (std::tolower(static_cast<unsigned char>(value[i])) != "true"[i])
            return false;
    return true;
}

} // namespace

std::optional<std::string> execValue(std::string_view program) {
    // Exec quoting: the whole argument in double quotes, with the four
    // characters " ` $ and backslash escaped by a backslash; "%" doubled so
    // that it is no field code.
    std::string quoted = "\"";
    for (const char c : program) {
        const auto u = static_cast<unsigned char>(c);
        // Newline, tab and carriage return pass because the second loop has escapes for them;
        // other control characters have none there.
        if ((u < 0x20 && c != '\n' && c != '\t' && c != '\r') || u == 0x7f)
            return std::nullopt;
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += '"';
    // Then the escapes of a string value, which the reader undoes first: this
    // is why a literal backslash ends up as four.
    std::string value;
    // Works on the quoted text, so the backslashes added above are doubled too: a$b becomes "a\$b"
    // in the first pass and "a\\$b" in the second.
    for (const char c : quoted) {
        switch (c) {
        case '\\':
            value += "\\\\";
            break;
        case '\n':
            value += "\\n";
            break;
        case '\t':
            value += "\\t";
            break;
        case '\r':
            value += "\\r";
            break;
        default:
            value += c;
        }
    }
    return value;
}

// Inserts `exec` unchanged, so it must already be escaped. No Hidden key is written, so
// registering over a switched-off entry enables it again.
std::string desktopEntry(std::string_view exec) {
    std::string text = "[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name=";
    text += kProductName;
    text += "\nExec=";
    text += exec;
    text += "\nX-GNOME-Autostart-enabled=true\n";
    return text;
}

bool saysHidden(std::string_view text) {
    bool inEntry = false;
    bool hidden = false;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = trim(text.substr(0, end));
        // A last line without a newline leaves the rest empty, which ends the loop.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '[') {
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        const size_t eq = line.find('=');
        if (!inEntry || eq == std::string_view::npos || trim(line.substr(0, eq)) != "Hidden")
            continue;
        // A later Hidden line overrides an earlier one: "Hidden=true" followed by "Hidden=false"
        // gives false.
        hidden = isTrue(trim(line.substr(eq + 1)));
    }
    return hidden;
}

XdgAutostart::XdgAutostart(std::string program) : program_(std::move(program)) {}

std::optional<std::string> XdgAutostart::entryPath() {
    auto dir = autostartDir();
    if (!dir)
        return std::nullopt;
    return *dir + "/" + kAppID + ".desktop";
}

LoginItemStatus XdgAutostart::status() {
    const auto path = entryPath();
    if (!path)
        return LoginItemStatus::notFound;
    struct stat st {};
    if (::stat(path->c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return LoginItemStatus::notRegistered;
    std::ifstream in(*path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // An entry we cannot read still exists and says nothing about Hidden.
    return saysHidden(text.str()) ? LoginItemStatus::notRegistered : LoginItemStatus::enabled;
}

Status<LoginItemError> XdgAutostart::registerApp() {
    const auto dir = autostartDir();
    if (!dir)
        return Failed{LoginItemError{"no home folder for the autostart entry"}};
    std::string program = program_;
    if (program.empty()) {
        std::error_code ec;
        program = std::filesystem::read_symlink("/proc/self/exe", ec).string();
        if (ec)
            return Failed{LoginItemError{"could not find the running program: " + ec.message()}};
    }
    // Checked before anything touches the disk, so a path that cannot be written leaves no new
    // folders behind.
    const auto exec = execValue(program);
    if (!exec)
        return Failed{LoginItemError{
            "the program's path cannot be written in an autostart entry: " + program}};
    if (auto made = makeFolders(*dir); !made)
        return made;
    // The file name must match the one entryPath() builds, or status() and unregisterApp() would
    // look for a different file.
    return writeAtomically(*dir, *dir + "/" + kAppID + ".desktop", desktopEntry(*exec));
}

Status<LoginItemError> XdgAutostart::unregisterApp() {
    const auto path = entryPath();
    if (!path)
        return Failed{LoginItemError{"no home folder for the autostart entry"}};
    if (::unlink(path->c_str()) != 0 && errno != ENOENT)
        return failure("remove", *path, errno);
    return Unit{};
}

} // namespace vantorel::xdg
