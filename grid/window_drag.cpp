#include "grid/window_drag.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>

namespace vantorel {

namespace {
constexpr std::uint64_t kMaxID = std::numeric_limits<CGWindowID>::max();
}

std::string WindowDrag::encode() const {
    return nlohmann::json{{"windowID", windowID}}.dump();
}

std::optional<WindowDrag> WindowDrag::decode(std::string_view bytes) {
    const auto json = nlohmann::json::parse(bytes, nullptr, /*allow_exceptions=*/false);
    if (!json.is_object())
        return std::nullopt;
    const auto member = json.find("windowID");
    if (member == json.end())
        return std::nullopt;
    // The parser keeps non-negative integers unsigned; signed ones are negative.
    if (member->is_number_unsigned()) {
        const auto id = member->get<std::uint64_t>();
        if (id > kMaxID)
            return std::nullopt;
        return WindowDrag{static_cast<CGWindowID>(id)};
    }
    // A number written with a fraction or exponent counts by its value, as
    // other JSON readers do: 7.0 is 7, 1.5 is not an integer.
    if (member->is_number_float()) {
        const double value = member->get<double>();
        if (value < 0 || value > static_cast<double>(kMaxID) || std::floor(value) != value)
            return std::nullopt;
        return WindowDrag{static_cast<CGWindowID>(value)};
    }
    return std::nullopt;
}

} // namespace vantorel
