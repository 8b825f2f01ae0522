/*
 * Stands in for the menu's status bar and program launcher by writing what it is given into plain
 * members that a test reads. FakeStatusBar owns the item's state and hands out FakeStatusItem
 * objects that refer to it, so the records outlast any item the code under test destroys. Nothing
 * is locked, so calls and checks must not overlap on different threads. Both the bar and the
 * launcher install themselves on construction and uninstall on destruction.
 */
#pragma once
// A status bar whose one item records what it is given, and a program
// launcher that finds only the programs the test names.

#include "menu/notification_settings.h"
#include "menu/status_item.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vantorel::test {

struct FakeStatusItemState {
    bool hasButton = true;
    bool symbolExists = true;
    std::string symbol, accessibilityDescription, title;
    ButtonFrame frame{1180, 0, 24, 24};
    std::function<void()> needsUpdate;
    bool menuAttached = false;
    // Every menu put in place, in order.
    std::vector<Menu> menus;
};

class FakeStatusItem : public StatusItem {
  public:
    explicit FakeStatusItem(FakeStatusItemState& state) : s_(state) {}
    bool hasButton() override { return s_.hasButton; }
    // The names are recorded even when symbolExists is false, so a test can see which symbol was
    // asked for and refused.
    bool setImage(const std::string& symbol, const std::string& description) override {
        s_.symbol = symbol;
        s_.accessibilityDescription = description;
        return s_.symbolExists;
    }
    void setTitle(const std::string& title) override { s_.title = title; }
    ButtonFrame buttonWindowFrame() override { return s_.frame; }
    void attachMenu(std::function<void()> needsUpdate) override {
        s_.menuAttached = true;
        s_.needsUpdate = std::move(needsUpdate);
    }
    bool hasMenu() override { return s_.menuAttached; }
    void setMenuItems(const Menu& menu) override { s_.menus.push_back(menu); }

  private:
    // Not owned: the state must outlive the item.
    FakeStatusItemState& s_;
};

class FakeStatusBar : public StatusBar {
  public:
    FakeStatusItemState item;
    std::vector<double> lengths;
    // Held with its delay and not run here; a test calls the function itself to let the time pass.
    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> delayed;

    // Every item made shares the one state, so a second item writes over what the first recorded.
    std::unique_ptr<StatusItem> statusItem(double length) override {
        lengths.push_back(length);
        return std::make_unique<FakeStatusItem>(item);
    }
    void runAfter(std::chrono::milliseconds delay, std::function<void()> work) override {
        delayed.emplace_back(delay, std::move(work));
    }
    // The last menu put in place.
    const Menu& shown() const { return item.menus.back(); }

    FakeStatusBar() { installStatusBar(this); }
    ~FakeStatusBar() override { installStatusBar(nullptr); }
};

class FakeProgramLauncher : public ProgramLauncher {
  public:
    // Program name to the path it is found at.
    std::map<std::string, std::string> installed;
    std::vector<std::vector<std::string>> started;

    std::optional<std::string> findProgram(const std::string& name) override {
        const auto it = installed.find(name);
        if (it == installed.end())
            return std::nullopt;
        return it->second;
    }
    // Reports success without starting a process or checking that the program is in installed.
    bool startDetached(const std::vector<std::string>& argv) override {
        started.push_back(argv);
        return true;
    }

    FakeProgramLauncher() { installProgramLauncher(this); }
    ~FakeProgramLauncher() override { installProgramLauncher(nullptr); }
};

} // namespace vantorel::test
