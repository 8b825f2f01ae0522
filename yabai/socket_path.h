#pragma once
// The private folder and socket file of the server for the session of the
// window system that answers (an X screen, a sway session).

#include "common/result.h"

#include <optional>
#include <string>
#include <sys/types.h>

namespace vantorel::yabai_server {

struct SocketLocation {
    std::string folder;
    std::string path;
    // The session it serves, as the platform names it (the application's instance key).
    std::string session;
};

// From the window system openPlatform() chose and $XDG_RUNTIME_DIR.
Result<SocketLocation, std::string> socketLocation();

// The folder must be a real directory (not a symlink) owned by us with mode exactly 0700,
// so nobody else can plant or read a socket in it.
Status<std::string> checkFolder(const std::string& folder);

// Creates the folder 0700 when missing, checks it as above, and returns an open descriptor of it.
Result<int, std::string> openOwnFolder(const std::string& folder);

// The pid of the server answering on `path`, from the socket's peer credentials;
// nullopt when none answers.
std::optional<pid_t> serverPID(const std::string& path);

} // namespace vantorel::yabai_server
