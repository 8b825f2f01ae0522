/*
 * Closes owned descriptors, writes whole buffers and turns deadlines into poll() timeouts.
 */
#include "common/fd.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace vantorel {

void Fd::reset(int fd) {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

bool writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        text.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

int pollTimeout(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // A deadline 1.2 ms away gives 2; the cap of 60,000 ms keeps the cast in range, so a caller
    // with a later deadline must poll again.
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 60'000));
}

} // namespace vantorel
