#pragma once
// Owned file descriptors and complete writes: the POSIX plumbing every
// process-facing part shares.

#include <chrono>
#include <string_view>
#include <utility>

namespace vantorel {

class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    explicit operator bool() const { return valid(); }
    int release() { return std::exchange(fd_, -1); }
    // Closes the descriptor held (on Linux close() releases it even on EINTR:
    // no retry) and takes `fd` instead.
    void reset(int fd = -1);

  private:
    int fd_ = -1;
};

// Writes all of `text`, retrying short writes and interruptions, so that no
// line is lost when the process exits right after. False on an error.
bool writeAll(int fd, std::string_view text);

// Milliseconds for poll() until `deadline`, rounded up so the deadline has
// passed on waking; 0 once it has passed.
int pollTimeout(std::chrono::steady_clock::time_point deadline);

} // namespace vantorel
