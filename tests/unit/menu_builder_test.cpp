// The menu builders: the Space submenu of every display and the warning block.

#include "menu/menu_builder.h"
#include "tests/support/menu_description.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vantorel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A Space item that routes what it is sent, for checking the wiring.
struct RecordingTarget : MenuTarget {
    // Pairs the action with the item's number, so a test sees which Space was asked for and not
    // just that something fired; nullopt records an item that carries no number.
    std::vector<std::pair<std::string, std::optional<std::uint64_t>>> seen;
    void perform(std::string_view action, const MenuItem& item) override {
        seen.emplace_back(std::string(action), item.representedNumber);
    }
};

TEST(MenuBuilder, ListsEveryDisplayWithItsSpacesNumberedWithinTheDisplay) {
    RecordingTarget target;
    // The ids are out of order so that list position and id cannot be confused, and 1000000000003
    // does not fit in 32 bits, which would expose a narrowed id. The display names differ in
    // length: the long one is cut to "37D8832A" in its header, while "B2" is shown whole.
    const std::vector<DisplaySpaces> displays = {
        display("37D8832A-2D66-02CA-B9F7-8F30A301B230", {{41, 0}, {7, 4}}),
        display("B2", {{1000000000003, 0}, {55, 4}, {90, 0}}),
    };
    // The active Space is on the second display, and full-screen.
    const MenuItem parent = MenuBuilder::sendToSubmenu(displays, 55, &target, "sendToSpace:");
    EXPECT_EQ(parent.title, "Send focused window to…");
    EXPECT_TRUE(parent.action.empty());
    ASSERT_TRUE(parent.submenu);
    // Numbering restarts with each display, so id 1000000000003 is "Space 1" although two Spaces
    // come before it. Space 55 is both full-screen and active and gets both marks. A separator
    // closes the last display too.
    EXPECT_THAT(describe(*parent.submenu),
                ElementsAre("(Display 1  (37D8832A))", "  Space 1  id 41",
                            "  Space 2  id 7  [fullscreen]", "---", "(Display 2  (B2))",
                            "  Space 1  id 1000000000003", "  Space 2  id 55  [fullscreen]  ●",
                            "  Space 3  id 90", "---"));

    // Headers and separators are activated as well; since the target ends up with exactly the five
    // Space ids, those rows must reach no target.
    for (const MenuItem& item : parent.submenu->items)
        item.activate();
    using Seen = std::pair<std::string, std::optional<std::uint64_t>>;
    EXPECT_THAT(target.seen, ElementsAre(Seen{"sendToSpace:", 41}, Seen{"sendToSpace:", 7},
                                         Seen{"sendToSpace:", 1000000000003},
                                         Seen{"sendToSpace:", 55}, Seen{"sendToSpace:", 90}));
}

TEST(MenuBuilder, MarksNoSpaceWhenTheActiveOneIsOnNoDisplayAndEmptyListsGiveAnEmptySubmenu) {
    const auto parent = MenuBuilder::sendToSubmenu({display("A", {{41, 0}})}, 9, nullptr, "a:");
    EXPECT_THAT(describe(*parent.submenu),
                ElementsAre("(Display 1  (A))", "  Space 1  id 41", "---"));

    // With no displays the submenu still exists but holds nothing, so callers may dereference it
    // without a special case.
    const auto empty = MenuBuilder::sendToSubmenu({}, 41, nullptr, "a:");
    ASSERT_TRUE(empty.submenu);
    EXPECT_THAT(empty.submenu->items, IsEmpty());
}

// Appends the text as a whole, so a character of several bytes is never split; a count of zero or
// less gives an empty string.
std::string repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

TEST(MenuWarning, HeadsTheMenuWithTheWarningAndTheLastErrorCutAt90Characters) {
    const std::string ninety(90, 'x');
    struct Case {
        const char* name;
        std::optional<std::string> last;
        std::vector<std::string> lines;
        std::string toolTip = ""; // empty: the whole last message
    };
    const std::string warning =
        "<orange bold>Notifications are off: errors cannot reach you. Turn on…";
    const std::vector<Case> cases = {
        {"absent", std::nullopt, {warning, "---"}},
        {"empty", "", {warning, "(<red>Last error: )", "---"}},
        {"90 characters", ninety, {warning, "(<red>Last error: " + ninety + ")", "---"}},
        {"91 characters", ninety + "y", {warning, "(<red>Last error: " + ninety + ")", "---"}},
        // Characters, not bytes: "é" is two bytes and one character.
        {"91 characters of two bytes",
         repeated("é", 91),
         {warning, "(<red>Last error: " + repeated("é", 90) + ")", "---"}},
        // A quoted title cannot turn the line around.
        {"bidirectional controls",
         "Move failed: \u202Etxt.exe\u200F",
         {warning, "(<red>Last error: Move failed: txt.exe)", "---"},
         "Move failed: txt.exe"},
    };
    // Shared by all cases and activated once in each, which is why the number of recorded calls
    // must equal the number of cases at the end.
    RecordingTarget target;
    for (const Case& c : cases) {
        Menu menu;
        // An item already in the menu stays at index 0, so the block is appended: the warning
        // lands at index 1 and the last error, if there is one, at index 2.
        menu.add(titled("before"));
        MenuWarning::add(menu, c.last, &target, "openNotifications:");
        std::vector<std::string> expected = {"before"};
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        EXPECT_EQ(describe(menu), expected) << c.name;
        // Without a last message index 2 is the separator, so there is no tooltip to compare. With
        // one, the tooltip keeps what the title loses: in the 91-character case the final "y" is
        // gone from the row but present here.
        if (c.last) {
            EXPECT_EQ(menu.items[2].toolTip, c.toolTip.empty() ? *c.last : c.toolTip) << c.name;
        }

        const MenuItem& line = menu.items[1];
        // The visible text is not held in the title. The controller tests rely on this when they
        // pick the warning line with an empty title.
        EXPECT_TRUE(line.title.empty());
        ASSERT_TRUE(line.icon) << c.name;
        EXPECT_EQ(*line.icon,
                  (MenuIcon{"exclamationmark.triangle.fill", "Warning", MenuColour::orange}));
        EXPECT_TRUE(line.activate());
    }
    EXPECT_EQ(target.seen.size(), cases.size());
    EXPECT_EQ(target.seen.front().first, "openNotifications:");
}
} // namespace
} // namespace vantorel::test
