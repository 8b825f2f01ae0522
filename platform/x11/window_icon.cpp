/*
 * Picks one icon out of a window's _NET_WM_ICON list. readWindowIcon() fetches the property within
 * a time limit and copies it out of the reply; nearestIcon() walks the list once, remembering the
 * best icon as a view, and copies pixels only for the winner.
 */
#include "platform/x11/window_icon.h"

#include "platform/x11/bounded_reply.h"

#include <cstring>
#include <vector>

namespace vantorel::x11 {

std::optional<IconImage> nearestIcon(std::span<const uint32_t> values, uint32_t size) {
    std::optional<std::span<const uint32_t>> best;
    uint32_t bestWidth = 0, bestHeight = 0;
    auto better = [&](uint32_t side) {
        if (!best)
            return true;
        // While the best is too small any larger icon wins; after that only a smaller one that is
        // still large enough does. For size 48, sides 16, 32, 128, 64 are each taken in turn and
        // 64 stays.
        const uint32_t bestSide = std::max(bestWidth, bestHeight);
        if (bestSide < size)
            return side > bestSide;
        return side >= size && side < bestSide;
    };
    // The position moves only past icons that fit, so it never exceeds the size and the unsigned
    // subtraction cannot wrap.
    for (std::size_t at = 0; values.size() - at >= 2;) {
        const uint32_t width = values[at], height = values[at + 1];
        if (width == 0 || height == 0 || width > kMaxIconSide || height > kMaxIconSide)
            break;
        const std::size_t pixels = std::size_t{width} * height;
        if (values.size() - at - 2 < pixels)
            break;
        if (better(std::max(width, height))) {
            best = values.subspan(at + 2, pixels);
            bestWidth = width;
            bestHeight = height;
        }
        at += 2 + pixels;
    }
    if (!best)
        return std::nullopt;
    return IconImage{bestWidth, bestHeight, std::vector<uint32_t>(best->begin(), best->end())};
}

std::optional<IconImage> readWindowIcon(const Connection& conn, xcb_window_t window, uint32_t size,
                                        std::chrono::milliseconds timeout) {
    xcb_connection_t* c = conn.xcb();
    const xcb_get_property_cookie_t cookie = xcb_get_property(
        c, 0, window, conn.atom(Atom::NET_WM_ICON), XCB_ATOM_CARDINAL, 0, kMaxIconValues);
    const Reply<xcb_get_property_reply_t> r = boundedReply<xcb_get_property_reply_t>(
        c, cookie.sequence, std::chrono::steady_clock::now() + timeout);
    if (!r || r->type != XCB_ATOM_CARDINAL || r->format != 32)
        return std::nullopt;
    // Past the bound the icons that arrived whole still count.
    std::vector<uint32_t> values(static_cast<std::size_t>(xcb_get_property_value_length(r.get())) /
                                 4);
    // An empty vector may have a null data(), which memcpy must not be given even for zero bytes.
    if (!values.empty())
        std::memcpy(values.data(), xcb_get_property_value(r.get()), values.size() * 4);
    return nearestIcon(values, size);
}

} // namespace vantorel::x11
