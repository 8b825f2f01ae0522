#pragma once
// A plain menu: the items the menu builders make and the tray renders. No Qt
// here, so that what a menu holds can be checked without a display.
//
// An item is wired like a target-action pair: choosing it calls
// `target->perform(action, item)`. The target is not owned; targets are the
// process's shared instances, which outlive every menu.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantorel {

struct MenuItem;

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
    std::string keyEquivalent;
    MenuTarget* target = nullptr;
    // The item's payload for its target (a link's address, a Space id, ...).
    std::optional<std::string> representedValue;
    bool separator = false;
    bool enabled = true;
    // Shown as a check mark when on.
    State state = State::off;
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
