/*
 * Turns Space data and a notification message into menu items held by value, which the caller then
 * owns. The submenu builder walks displays and their Spaces in the order given and stores each
 * Space's id in its item, so a click needs no parsing of the title. The warning block is appended
 * to a menu the caller has begun, so its place depends on when it is called. Both parts share one
 * helper that shortens text without breaking UTF-8.
 */
#include "menu/menu_builder.h"

#include "common/shown_text.h"

#include <utility>

namespace vantorel {

namespace {

// At most `count` characters of UTF-8 `text`, never splitting a character.
std::string firstCharacters(const std::string& text, std::size_t count) {
    // Here `end` counts bytes and `seen` counts characters. For "€5" with a count of 1, the first
    // step takes the lead byte, the inner loop then takes the two continuation bytes (10xxxxxx),
    // and the result is the three bytes of "€". Text shorter than `count` comes back whole.
    std::size_t end = 0;
    for (std::size_t seen = 0; end < text.size() && seen < count; ++seen) {
        ++end;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            ++end;
    }
    return text.substr(0, end);
}

} // namespace

namespace MenuBuilder {

MenuItem sendToSubmenu(const std::vector<DisplaySpaces>& displays, CGSSpaceID activeSpace,
                       MenuTarget* target, std::string_view action) {
    MenuItem parent;
    parent.title = std::string(sendToTitle);
    Menu submenu;
    for (std::size_t d = 0; d < displays.size(); ++d) {
        const DisplaySpaces& display = displays[d];
        MenuItem header;
        header.title = "Display " + std::to_string(SpaceManager::displayNumber(d)) + "  (" +
                       firstCharacters(display.displayUUID, 8) + ")";
        header.enabled = false;
        submenu.add(std::move(header));

        // A display without Spaces still gets its header and separator.
        for (std::size_t s = 0; s < display.spaces.size(); ++s) {
            const SpaceInfo& space = display.spaces[s];
            MenuItem item;
            item.title = "  Space " + std::to_string(SpaceManager::spaceNumberOnDisplay(s)) +
                         "  id " + std::to_string(space.id);
            if (space.type == kCGSSpaceTypeFullscreen)
                item.title += "  [fullscreen]";
            // Tested separately from the type, so an active fullscreen Space carries both marks.
            if (space.id == activeSpace)
                item.title += "  ●";
            item.action = std::string(action);
            item.target = target;
            // MenubarController::sendToSpace() takes its target from this number and refuses an
            // item without one.
            item.representedNumber = space.id;
            submenu.add(std::move(item));
        }
        submenu.addSeparator();
    }
    parent.submenu = std::move(submenu);
    return parent;
}

} // namespace MenuBuilder

namespace MenuWarning {

StyledText coloured(std::string text, MenuColour colour, bool bold) {
    return StyledText{std::move(text), colour, bold};
}

void add(Menu& menu, const std::optional<std::string>& lastMessage, MenuTarget* target,
         std::string_view action) {
    MenuItem warning;
    warning.action = std::string(action);
    warning.target = target;
    warning.styledTitle = coloured(std::string(warningText), MenuColour::orange, true);
    warning.icon = MenuIcon{std::string(warningSymbol), "Warning", MenuColour::orange};
    menu.add(std::move(warning));

    if (lastMessage) {
        // It may quote a title or another program's words.
        const std::string message = withoutBidiControls(*lastMessage);
        // Cleaned before it is cut, so removed control characters do not use up the length, and
        // line and tool tip show the same text. The prefix is not counted: the line has at most 12
        // + 90 = 102 characters.
        MenuItem last;
        last.enabled = false;
        last.styledTitle = coloured("Last error: " + firstCharacters(message, lastErrorLength),
                                    MenuColour::red, false);
        last.toolTip = message;
        menu.add(std::move(last));
    }
    menu.addSeparator();
}

} // namespace MenuWarning

} // namespace vantorel
