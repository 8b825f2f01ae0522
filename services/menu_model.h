#pragma once
// A plain menu: the items the menu builders make and the tray renders. No Qt
// here, so that what a menu holds can be checked without a display.
//
// An item is wired like a target-action pair: choosing it calls
// `target->perform(action, item)`. The target is not owned; targets are the
// process's shared instances, which outlive every menu.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantorel {

struct MenuItem;

// Colours a front end asks for by meaning; the renderer picks the shade.
enum class MenuColour { orange, red };

// A title with its own colour and weight, drawn in place of the plain title.
struct StyledText {
    std::string text;
    MenuColour colour = MenuColour::orange;
    // Semibold at the menu font's size when set, the menu font otherwise.
    bool bold = false;
    bool operator==(const StyledText&) const = default;
};

// A symbol by name, as the menus know it ("exclamationmark.triangle.fill");
// the renderer maps it to an image, or shows none when it has no such symbol.
struct MenuIcon {
    std::string symbol;
    // What a screen reader says for the image.
    std::string accessibilityDescription;
    // Drawn in this one colour when set.
    std::optional<MenuColour> tint;
    bool operator==(const MenuIcon&) const = default;
};

class MenuTarget {
  public:
    virtual ~MenuTarget() = default;
    // Main thread only. `item` is the item that was chosen.
    virtual void perform(std::string_view action, const MenuItem& item) = 0;
};

struct Menu {
    std::vector<MenuItem> items;

    void add(MenuItem item);
    void addSeparator();
};

struct MenuItem {
    enum class State { off, on, mixed };

    std::string title;
    // The action id, as in "open:"; empty for an item without action.
    std::string action;
    // A single lower-case letter, pressed with the platform's menu modifier
    // while the menu is open; empty for none.
    std::string keyEquivalent;
    MenuTarget* target = nullptr;
    // The item's payload for its target when it is text (a link's address).
    std::optional<std::string> representedValue;
    // The item's payload when it is a number (a Space id).
    std::optional<std::uint64_t> representedNumber;
    // Shown instead of `title` when set.
    std::optional<StyledText> styledTitle;
    std::optional<MenuIcon> icon;
    // Empty: no tool tip.
    std::string toolTip;
    bool separator = false;
    bool enabled = true;
    // Shown as a check mark when on.
    State state = State::off;
    // Keeps a place for the check mark even while the state is off.
    bool checkable = false;
    // Present (possibly empty) exactly when the item opens a submenu.
    std::optional<Menu> submenu;

    static MenuItem makeSeparator() {
        MenuItem item;
        item.separator = true;
        item.enabled = false;
        return item;
    }

    // What choosing the item does: nothing for separators, disabled items and
    // items without action or target.
    bool activate() const {
        if (separator || !enabled || action.empty() || target == nullptr)
            return false;
        target->perform(action, *this);
        return true;
    }
};

inline void Menu::add(MenuItem item) {
    items.push_back(std::move(item));
}
inline void Menu::addSeparator() {
    items.push_back(MenuItem::makeSeparator());
}

} // namespace vantorel
