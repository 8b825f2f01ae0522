/*
 * Works out where the server's socket lives, makes sure its folder is private, and finds the
 * process listening there. The server first gets the location, then opens the folder through
 * `openOwnFolder()`, and only then binds. Both folder checks end in `checkStat()`, so a path and
 * an open descriptor are held to the same rules. Failures come back as text for the caller to
 * print.
 */
#include "yabai/socket_path.h"

#include "common/fd.h"
#include "common/runtime_folder.h"
#include "platform/platform_factory.h"
#include "yabai/io.h"
#include "yabai/protocol.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace vantorel::yabai_server {

namespace {

Status<std::string> checkStat(const std::string& folder, const struct stat& st) {
    if (!S_ISDIR(st.st_mode))
        return Failed{folder + " is not a directory"};
    if (st.st_uid != geteuid())
        return Failed{folder + " is owned by another user"};
    // The mask keeps the setuid, setgid and sticky bits too, so 02700 is refused just like 0755.
    if ((st.st_mode & 07777) != 0700)
        return Failed{folder + " must have mode 0700"};
    return Unit{};
}

} // namespace

Result<SocketLocation, std::string> socketLocation() {
    Result<SessionID, std::string> session = openedSession();
    if (!session)
        return Failed{session.error()};
    SocketLocation loc;
    loc.folder = runtimeFolder();
    if (loc.folder.empty())
        return Failed{
            std::string("no folder for the socket: neither XDG_RUNTIME_DIR nor HOME is set")};
    loc.session = session.value().key;
    loc.path = loc.folder + "/" + socketFileName(loc.session);
    // `>=` keeps a byte for the terminating NUL: with Linux's 108-byte `sun_path`, the longest
    // path accepted is 107 bytes.
    if (loc.path.size() >= sizeof(sockaddr_un::sun_path))
        return Failed{"socket path too long: " + loc.path};
    return loc;
}

Status<std::string> checkFolder(const std::string& folder) {
    struct stat st {};
    // `lstat` does not follow a symlink, so a link to a directory fails the directory test.
    if (lstat(folder.c_str(), &st) != 0)
        return Failed{folder + ": " + std::strerror(errno)};
    return checkStat(folder, st);
}

Result<int, std::string> openOwnFolder(const std::string& folder) {
    // Only a folder made by this call gets its mode corrected; an existing one with, say, 0755 is
    // refused and left as it was.
    bool created = false;
    makeParents(folder);
    if (mkdir(folder.c_str(), 0700) == 0)
        created = true;
    else if (errno != EEXIST)
        return Failed{"cannot create " + folder + ": " + std::strerror(errno)};
    // O_NOFOLLOW refuses a symlink in place of the folder; the checks then run on what was opened.
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return Failed{"cannot open " + folder + ": " + std::strerror(errno)};
    // A restrictive umask may have left us with less than 0700 on a folder we just made.
    if (created && fchmod(fd, 0700) != 0) {
        // Saved because `close()` may overwrite `errno` before the message is built.
        const int e = errno;
        close(fd);
        return Failed{"cannot chmod " + folder + ": " + std::strerror(e)};
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        const int e = errno;
        close(fd);
        return Failed{folder + ": " + std::strerror(e)};
    }
    if (Status<std::string> ok = checkStat(folder, st); !ok) {
        close(fd);
        return Failed{ok.error()};
    }
    // The caller owns the descriptor and must close it; `Server` keeps it for locking and watching
    // the folder.
    return fd;
}

std::optional<pid_t> serverPID(const std::string& path) {
    Fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_un addr = unixAddress(path);
    if (!fd || connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0)
        return std::nullopt;
    ucred cred{};
    socklen_t len = sizeof(cred);
    // The kernel recorded these credentials when the peer called `listen()`, so the answer needs
    // no `accept()` and no request. A pid of 0 means the peer is not visible in our pid namespace.
    if (getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof(cred) ||
        cred.pid <= 0)
        return std::nullopt;
    return cred.pid;
}

} // namespace vantorel::yabai_server
