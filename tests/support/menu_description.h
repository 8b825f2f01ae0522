#pragma once
// The tray menu as lines of text, and the values menu tests build it from.

#include "menu/menu_builder.h"
#include "spaces/space_model.h"

#include <string>
#include <utility>
#include <vector>

namespace vantorel::test {

// One line per item: separators "---", disabled items in parentheses, a check
// mark as "[x] ", key equivalents as " ^n", styled titles as
// "<orange bold>text", submenus indented below their parent.
inline void describe(const Menu& menu, std::vector<std::string>& out,
                     const std::string& indent = "") {
    for (const MenuItem& item : menu.items) {
        if (item.separator) {
            out.push_back(indent + "---");
            continue;
        }
        std::string line = item.state == MenuItem::State::on ? "[x] " : "";
        if (item.styledTitle)
            line +=
                std::string(item.styledTitle->colour == MenuColour::orange ? "<orange" : "<red") +
                (item.styledTitle->bold ? " bold>" : ">") + item.styledTitle->text;
        else
            line += item.title;
        if (!item.keyEquivalent.empty())
            line += " ^" + item.keyEquivalent;
        out.push_back(indent + (item.enabled ? line : "(" + line + ")"));
        if (item.submenu)
            describe(*item.submenu, out, indent + "  > ");
    }
}

inline std::vector<std::string> describe(const Menu& menu) {
    std::vector<std::string> out;
    describe(menu, out);
    return out;
}

// A display with Spaces of the given ids and types.
inline DisplaySpaces display(std::string id,
                             std::vector<std::pair<CGSSpaceID, CGSSpaceType>> spaces) {
    DisplaySpaces d;
    d.displayUUID = std::move(id);
    for (auto [sid, type] : spaces)
        d.spaces.push_back({sid, "uuid-" + std::to_string(sid), type});
    return d;
}

inline MenuItem titled(std::string title) {
    MenuItem item;
    item.title = std::move(title);
    return item;
}

} // namespace vantorel::test
