#pragma once
// What a window row of the Grid carries while it is dragged: one window id,
// as the JSON object {"windowID": N}. Source and target share nothing else.

#include "spaces/window_server.h"

#include <optional>
#include <string>
#include <string_view>

namespace vantorel {

struct WindowDrag {
    CGWindowID windowID = 0;

    // The type the payload travels under: the generic data type.
    static constexpr const char* kContentType = "application/octet-stream";

    // {"windowID":N}, compact.
    std::string encode() const;
    // Nothing unless `bytes` is a JSON object whose "windowID" is an integer
    // in the unsigned 32-bit range; other members are ignored.
    static std::optional<WindowDrag> decode(std::string_view bytes);

    bool operator==(const WindowDrag&) const = default;
};

} // namespace vantorel
