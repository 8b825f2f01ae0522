// Finding and choosing a window in the Grid without the pointer: the filter's
// words, the arrow keys' walk over columns, cells and rows, and a digit's move.

#include "grid/grid_model.h"
#include "grid/grid_navigation.h"
#include "grid/window_filter.h"
#include "tests/fakes/fake_move_queue.h"
#include "tests/fakes/fake_platform.h"
#include "tests/fakes/fake_services.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vantorel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(WindowFilterTest, EveryWordMatchesTitleOrOwnerWhateverItsCase) {
    const WindowRecord mail{7, 1, "Thunderbird", "Inbox \u2014 \u00C9COLE (3)", {2}};
    struct Case {
        const char* typed;
        bool matches;
    };
    const Case cases[] = {
        {"", true},
        {"  \t ", true},
        {"inbox", true},
        {"THUNDER", true},
        // Words may match in different places, in any order.
        {"bird inbox", true},
        {"(3)   thunder", true},
        {"inbox calendar", false},
        // Case folding beyond ASCII.
        {"\u00E9cole", true},
        {"\u00C9COLE", true},
        {"ecole", false},
        // A word does not match across title and owner.
        {"birdinbox", false},
        {"\u2014", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WindowFilter(c.typed).matches(mail), c.matches) << c.typed;

    EXPECT_TRUE(WindowFilter("  ").empty());
    // Bytes that are not UTF-8 are compared as they are, never dropped.
    const WindowRecord odd{8, 1, "own\xff", "t\xc3(", {2}};
    EXPECT_TRUE(WindowFilter("\xff").matches(odd));
    EXPECT_FALSE(WindowFilter("\xfe").matches(odd));
    EXPECT_EQ(foldCase("\u0391\u0416 X\xff"), "\u03B1\u0436 x\xff");

    const std::vector<WindowRecord> windows{mail, odd, {9, 1, "Term", "inbox notes", {2}}};
    std::vector<CGWindowID> kept;
    for (const WindowRecord& w : WindowFilter("INBOX").among(windows))
        kept.push_back(w.windowID);
    EXPECT_THAT(kept, ElementsAre(7, 9));
}

// Two displays: the left one with a Space without windows between two with,
// the right one with one Space; Space ids far from positions.
const GridLayout kLayout{{
    {{41, {301, 302}}, {42, {}}, {43, {303}}},
    {{55, {401, 402, 403}}},
}};

TEST(GridNavigationTest, ArrowsWalkRowsAcrossCellsAndColumnsAndStopAtEdges) {
    using enum GridStep;
    struct Case {
        std::optional<GridSelection> from;
        GridStep step;
        std::optional<GridSelection> want;
    };
    const Case cases[] = {
        // No selection: any arrow selects the first row.
        {std::nullopt, down, GridSelection{41, 301}},
        {std::nullopt, left, GridSelection{41, 301}},
        {GridSelection{41, 301}, down, GridSelection{41, 302}},
        // Past a cell's last row into the next cell with rows, over the empty one.
        {GridSelection{41, 302}, down, GridSelection{43, 303}},
        {GridSelection{43, 303}, up, GridSelection{41, 302}},
        // Edges: the selection stays.
        {GridSelection{43, 303}, down, GridSelection{43, 303}},
        {GridSelection{41, 301}, up, GridSelection{41, 301}},
        {GridSelection{41, 301}, left, GridSelection{41, 301}},
        {GridSelection{55, 403}, right, GridSelection{55, 403}},
        // Sideways: the nearest cell with rows, at the same row where it has one.
        {GridSelection{41, 302}, right, GridSelection{55, 402}},
        {GridSelection{43, 303}, right, GridSelection{55, 401}},
        {GridSelection{55, 403}, left, GridSelection{41, 302}},
        {GridSelection{55, 401}, left, GridSelection{41, 301}},
        // A selection no longer shown starts anew.
        {GridSelection{42, 999}, down, GridSelection{41, 301}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GridNavigation::step(kLayout, c.from, c.step), c.want)
            << (c.from ? c.from->window : 0) << " step " << static_cast<int>(c.step);
    }
    EXPECT_EQ(GridNavigation::step(GridLayout{{{{7, {}}}}}, std::nullopt, down), std::nullopt);
    EXPECT_EQ(GridNavigation::step(GridLayout{}, GridSelection{7, 1}, up), std::nullopt);
}

TEST(GridNavigationTest, TheSelectionFollowsItsWindowToAnotherSpaceOrGoes) {
    // Same place, or its window moved to another Space, or a window on two
    // Spaces keeps the one selected.
    EXPECT_EQ(GridNavigation::follow(kLayout, GridSelection{55, 402}), (GridSelection{55, 402}));
    EXPECT_EQ(GridNavigation::follow(kLayout, GridSelection{42, 303}), (GridSelection{43, 303}));
    const GridLayout sticky{{{{41, {301}}, {42, {301}}}}};
    EXPECT_EQ(GridNavigation::follow(sticky, GridSelection{42, 301}), (GridSelection{42, 301}));
    EXPECT_EQ(GridNavigation::follow(kLayout, GridSelection{41, 999}), std::nullopt);
    EXPECT_EQ(GridNavigation::follow(kLayout, std::nullopt), std::nullopt);
}

// Spaces numbered across displays as the digit shortcuts number them.
TEST(GridModelKeysTest, ADigitMovesToThatNumberOfAllDisplaysOrSaysThereAreFewer) {
    FakePlatform fake;
    fake.server.displays = Value::List{fakeDisplay("left", {41, 7}), fakeDisplay("right", {55})};
    fake.server.active = 55;
    FakeMoveQueue queue;
    CapturingLog log;
    CapturingNotify notify;
    const std::shared_ptr<GridModel> model = GridModel::create();
    model->refresh();

    model->moveToNumber(301, 2);
    model->moveToNumber(302, 3);
    EXPECT_THAT(queue.moves(), ElementsAre(std::pair{301u, 7u}, std::pair{302u, 55u}));
    EXPECT_THAT(notify.bodies(), IsEmpty());

    model->moveToNumber(303, 4);
    EXPECT_EQ(queue.moves().size(), 2u);
    EXPECT_THAT(notify.bodies(), ElementsAre("Grid move failed: there are only 3 Spaces"));
}

} // namespace
} // namespace vantorel::test
