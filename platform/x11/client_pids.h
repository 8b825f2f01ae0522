#pragma once
// Which process owns a window: the X-Resource extension's client id query
// (reliable for local clients), _NET_WM_PID as the fallback.

#include "platform/x11/connection.h"

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace vantorel::x11 {

// The process ids of the clients owning `windows`, in one request, keyed by
// the client's resource base (window id & ~resource_id_mask).
std::unordered_map<uint32_t, int32_t> ownerPIDs(const Connection& conn,
                                                const std::vector<xcb_window_t>& windows);

// ownerPIDs() in two steps, so that its request shares a round trip with
// others: the request goes out when made, collect() reads the reply (once; a
// request never collected is discarded).
class OwnerPIDsRequest {
  public:
    OwnerPIDsRequest() = default;
    OwnerPIDsRequest(const Connection& conn, const std::vector<xcb_window_t>& windows);
    OwnerPIDsRequest(OwnerPIDsRequest&& other) noexcept { *this = std::move(other); }
    OwnerPIDsRequest& operator=(OwnerPIDsRequest&& other) noexcept;
    OwnerPIDsRequest(const OwnerPIDsRequest&) = delete;
    OwnerPIDsRequest& operator=(const OwnerPIDsRequest&) = delete;
    ~OwnerPIDsRequest();

    std::unordered_map<uint32_t, int32_t> collect();

  private:
    xcb_connection_t* c_ = nullptr;
    unsigned sequence_ = 0; // 0: nothing asked
    uint32_t idMask_ = 0;
};
// Whether the server offers the X-Resource extension (asked once per connection).
bool hasResExtension(const Connection& conn);
uint32_t clientBase(const Connection& conn, xcb_window_t window);

// The owner of one window, asking X-Resource and _NET_WM_PID in one round trip.
std::optional<int32_t> ownerPID(const Connection& conn, xcb_window_t window);

} // namespace vantorel::x11
