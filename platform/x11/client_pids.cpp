/*
 * Finds the processes behind X windows with one X-Resource query for many windows, matching
 * answers to windows by the client part of their ids. OwnerPIDsRequest sends the query when
 * constructed and reads it in collect(); ownerPIDs does both at once, and ownerPID adds
 * _NET_WM_PID as a second source. A sequence number of 0 means no reply is outstanding, and
 * moving, collecting and destroying all keep to that.
 */
#include "platform/x11/client_pids.h"

#include <algorithm>
#include <utility>
#include <xcb/res.h>

namespace vantorel::x11 {

bool hasResExtension(const Connection& conn) {
    // xcb caches the answer and serialises concurrent first calls.
    const xcb_query_extension_reply_t* res = xcb_get_extension_data(conn.xcb(), &xcb_res_id);
    return res && res->present;
}

// The server gives each client its own range of ids, so clearing the mask bits leaves the client:
// with mask 0x1fffff, window 0x2400007 gives 0x2400000.
uint32_t clientBase(const Connection& conn, xcb_window_t window) {
    return window & ~xcb_get_setup(conn.xcb())->resource_id_mask;
}

OwnerPIDsRequest::OwnerPIDsRequest(const Connection& conn, const std::vector<xcb_window_t>& windows)
    : c_(conn.xcb()), idMask_(xcb_get_setup(conn.xcb())->resource_id_mask) {
    if (!hasResExtension(conn) || windows.empty())
        return;
    std::vector<xcb_res_client_id_spec_t> specs;
    std::vector<uint32_t> seen;
    for (xcb_window_t w : windows) {
        const uint32_t base = w & ~idMask_;
        // One window per client is enough, as all windows of a client share its process.
        if (std::find(seen.begin(), seen.end(), base) != seen.end())
            continue;
        seen.push_back(base);
        specs.push_back({w, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID});
    }
    sequence_ =
        xcb_res_query_client_ids(c_, static_cast<uint32_t>(specs.size()), specs.data()).sequence;
}

// Our own unread request is discarded before it is overwritten. `other` is left with sequence 0,
// so its destructor discards nothing.
OwnerPIDsRequest& OwnerPIDsRequest::operator=(OwnerPIDsRequest&& other) noexcept {
    if (this != &other) {
        if (sequence_)
            xcb_discard_reply(c_, sequence_);
        c_ = other.c_;
        sequence_ = std::exchange(other.sequence_, 0);
        idMask_ = other.idMask_;
    }
    return *this;
}

OwnerPIDsRequest::~OwnerPIDsRequest() {
    if (sequence_)
        xcb_discard_reply(c_, sequence_);
}

std::unordered_map<uint32_t, int32_t> OwnerPIDsRequest::collect() {
    std::unordered_map<uint32_t, int32_t> pids;
    if (!sequence_)
        return pids;
    // The sequence is cleared before the wait, so a second collect() gives an empty map and the
    // destructor does not discard a reply already taken.
    Reply<xcb_res_query_client_ids_reply_t> reply(
        xcb_res_query_client_ids_reply(c_, {std::exchange(sequence_, 0)}, nullptr));
    if (!reply)
        return pids;
    for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem;
         xcb_res_client_id_value_next(&it)) {
        if (!(it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) ||
            xcb_res_client_id_value_value_length(it.data) < 1)
            continue;
        pids[it.data->spec.client & ~idMask_] =
            static_cast<int32_t>(*xcb_res_client_id_value_value(it.data));
    }
    return pids;
}

std::unordered_map<uint32_t, int32_t> ownerPIDs(const Connection& conn,
                                                const std::vector<xcb_window_t>& windows) {
    return OwnerPIDsRequest(conn, windows).collect();
}

std::optional<int32_t> ownerPID(const Connection& conn, xcb_window_t window) {
    // Sent before ownerPIDs waits, so that both replies come in one round trip. If X-Resource
    // answers, this one is discarded unread.
    Cardinal pid = conn.requestCardinal(window, conn.atom(Atom::NET_WM_PID));
    const auto pids = ownerPIDs(conn, {window});
    if (auto it = pids.find(clientBase(conn, window)); it != pids.end())
        return it->second;
    if (auto p = pid.get())
        return static_cast<int32_t>(*p);
    return std::nullopt;
}

} // namespace vantorel::x11
