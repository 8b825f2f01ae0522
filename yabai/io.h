#pragma once
// Small descriptor helpers shared by the client and the server.

#include <chrono>
#include <string>
#include <string_view>
#include <sys/un.h>

namespace vantorel::yabai {

// Owns a file descriptor.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = other.release();
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1);

  private:
    int fd_ = -1;
};

// Milliseconds for poll() until `deadline`, rounded up so the deadline has passed on waking; 0
// once it has passed.
int pollTimeout(std::chrono::steady_clock::time_point deadline);

// Writes everything to a file descriptor (stdout, stderr), retrying short writes.
void writeAll(int fd, std::string_view text);

// Sends everything on a socket without raising SIGPIPE, waiting for room up to `deadline`.
bool sendAll(int fd, std::string_view data, std::chrono::steady_clock::time_point deadline);

// The address of a Unix socket; the path must fit (socketLocation checks that).
sockaddr_un unixAddress(const std::string& path);

// The uid of the process at the other end of a Unix socket, or -1.
long long peerUid(int fd);

} // namespace vantorel::yabai
