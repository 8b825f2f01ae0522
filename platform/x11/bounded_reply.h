#pragma once
// Waiting for an X reply with a bound: a client that stalls the server (a
// server grab, say) must not stall a caller that holds the user's click.

#include "platform/x11/connection.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <poll.h>
#include <xcb/xcbext.h> // xcb_poll_for_reply

namespace vantorel::x11 {

using Deadline = std::chrono::steady_clock::time_point;

// The reply to the request `sequence`, or null on an X error, a lost
// connection or when `deadline` passes first (a late reply is discarded).
template <typename T>
Reply<T> boundedReply(xcb_connection_t* c, unsigned sequence, Deadline deadline) {
    xcb_flush(c);
    for (;;) {
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        if (xcb_poll_for_reply(c, sequence, &reply, &error)) {
            std::free(error);
            return Reply<T>(static_cast<T*>(reply));
        }
        if (xcb_connection_has_error(c))
            return nullptr;
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) {
            xcb_discard_reply(c, sequence);
            return nullptr;
        }
        // Short slices: another thread waiting on this connection may read
        // our reply off the socket without waking us.
        const double ms = std::chrono::duration<double, std::milli>(left).count();
        pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
        ::poll(&fd, 1, static_cast<int>(std::ceil(std::min(ms, 2.0))));
    }
}

} // namespace vantorel::x11
