#pragma once
// The two pieces of the status-bar menu that are built from live data on
// every rebuild: the Space submenu and the warning block shown while
// notifications are off. Stateless; every call makes fresh items.

#include "services/menu_model.h"
#include "spaces/space_model.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

namespace MenuBuilder {

inline constexpr std::string_view sendToTitle = "Send focused window to…";

// "Send focused window to…" with a submenu: per display a disabled header
// "Display <n>  (<first 8 of its id>)", its Spaces numbered from 1 within the
// display, each carrying its Space id as represented number and sending
// `action` to `target`, then a separator.
MenuItem sendToSubmenu(const std::vector<DisplaySpaces>& displays, CGSSpaceID activeSpace,
                       MenuTarget* target, std::string_view action);

} // namespace MenuBuilder

namespace MenuWarning {

inline constexpr std::string_view warningText =
    "Notifications are off: errors cannot reach you. Turn on…";
inline constexpr std::string_view warningSymbol = "exclamationmark.triangle.fill";
// How much of the last message the last-error line shows.
inline constexpr std::size_t lastErrorLength = 90;

// Appends the warning line (bold, orange, with the warning symbol, sending
// `action` to `target`), the last message in red when there is one (cut to
// 90 characters, all of it in the tool tip), and a separator.
void add(Menu& menu, const std::optional<std::string>& lastMessage, MenuTarget* target,
         std::string_view action);

StyledText coloured(std::string text, MenuColour colour, bool bold);

} // namespace MenuWarning

} // namespace vantorel
