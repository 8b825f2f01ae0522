#pragma once
// Small descriptor helpers shared by the client and the server.

#include "common/fd.h"

#include <chrono>
#include <string>
#include <string_view>
#include <sys/un.h>

namespace vantorel::yabai_server {

using vantorel::Fd;
using vantorel::pollTimeout;
using vantorel::writeAll;

// Sends everything on a socket without raising SIGPIPE, waiting for room up to `deadline`.
bool sendAll(int fd, std::string_view data, std::chrono::steady_clock::time_point deadline);

// The address of a Unix socket; the path must fit (socketLocation checks that).
sockaddr_un unixAddress(const std::string& path);

// The uid of the process at the other end of a Unix socket, or -1.
long long peerUid(int fd);

} // namespace vantorel::yabai_server
