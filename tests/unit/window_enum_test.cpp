/*
 * Feeds hand-built window dictionaries to the window listing, one at a time and as a whole list
 * from a fake window server, and checks which become records and how those are grouped. To be
 * listed, a window needs an integer layer of 0, a size of at least 100 by 100, alpha above 0.1, a
 * number, an owner pid and at least one Space, while names may be missing. The fake has to be set
 * up before each call, because it supplies both the list and the Spaces of each window.
 */
#include "spaces/window_enum.h"
#include "tests/fakes/fake_platform.h"

#include <gtest/gtest.h>

using namespace vantorel;
using vantorel::test::FakePlatform;

namespace {

// A window dictionary with every key present; tests knock keys out or change them.
Value::Dict window(CGWindowID id, double width = 400, double height = 300, double alpha = 1.0) {
    return {
        {cgkey::layer, Value(0)},
        {cgkey::number, Value(uint64_t{id})},
        {cgkey::ownerPID, Value(501)},
        {cgkey::bounds,
         Value::Dict{
             {"X", Value(0)}, {"Y", Value(0)}, {"Width", Value(width)}, {"Height", Value(height)}}},
        {cgkey::alpha, Value(alpha)},
        {cgkey::ownerName, "Editor"},
        {cgkey::name, "notes.txt"},
    };
}

// The dictionary is taken by value, so the caller's copy keeps its key.
Value::Dict without(Value::Dict d, const char* key) {
    d.erase(key);
    return d;
}

// window() has already set every key, and a plain insert would leave the old value in place.
Value::Dict with(Value::Dict d, const char* key, Value v) {
    d.insert_or_assign(key, std::move(v));
    return d;
}

} // namespace

TEST(WindowEnumTest, FiltersWindowsByLayerSizeAlphaAndSpaces) {
    FakePlatform fake;
    // Every id used below gets a Space except 119, so a refusal in the table comes from the
    // property its row names and not from a missing Space.
    for (CGWindowID id = 100; id < 120; ++id)
        fake.server.windowSpaces[id] = {5};
    fake.server.windowSpaces.erase(119);

    struct Case {
        const char* what;
        Value::Dict window;
        bool listed;
    };
    // Limits are exact: 100 passes, 99.5 is not rounded up, and an alpha of 0.1 is still too low.
    // The layer must also have the right type, as 0.0 is refused where integer 0 is accepted.
    const Case cases[] = {
        {"ordinary window", window(100), true},
        {"layer 3", with(window(101), cgkey::layer, Value(3)), false},
        {"layer given as floating point", with(window(102), cgkey::layer, Value(0.0)), false},
        {"no layer", without(window(103), cgkey::layer), false},
        {"exactly 100 by 100", window(104, 100, 100), true},
        {"100 by 99", window(105, 100, 99), false},
        {"99.5 wide", window(106, 99.5, 300), false},
        {"alpha exactly 0.1", window(107, 400, 300, 0.1), false},
        {"alpha 0.11", window(108, 400, 300, 0.11), true},
        {"no alpha", without(window(109), cgkey::alpha), false},
        {"no bounds", without(window(110), cgkey::bounds), false},
        {"bounds without height",
         with(window(111), cgkey::bounds, Value::Dict{{"Width", Value(400)}}), false},
        {"no window number", without(window(112), cgkey::number), false},
        {"no owner pid", without(window(113), cgkey::ownerPID), false},
        {"no title", without(window(114), cgkey::name), true},
        {"no owner name", without(window(115), cgkey::ownerName), true},
        {"title not a string", with(window(116), cgkey::name, Value(3)), true},
        {"on no Space", window(119), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WindowEnum::record(Value(c.window)).has_value(), c.listed) << c.what;

    // Missing names turn into empty strings in the record, so readers need no separate case for
    // them.
    auto untitled = WindowEnum::record(Value(without(window(114), cgkey::name)));
    ASSERT_TRUE(untitled);
    EXPECT_EQ(untitled->title, "");
    EXPECT_EQ(untitled->ownerName, "Editor");
    EXPECT_EQ(WindowEnum::record(Value(without(window(115), cgkey::ownerName)))->ownerName, "");
}

TEST(WindowEnumTest, AsksForSpacesOnlyForWindowsThatPassedEveryOtherFilter) {
    FakePlatform fake;
    fake.server.windowSpaces = {{1, {5}}, {2, {5}}};
    fake.server.windowList = Value::List{
        Value(window(1)),
        Value(with(window(2), cgkey::layer, Value(20))),
        Value(window(3, 50, 50)),
    };
    EXPECT_EQ(WindowEnum::all().size(), 1u);
    // Three windows are listed but a single Space lookup is made, for window 1: window 2 falls to
    // its layer and window 3 to its size before the server is asked.
    EXPECT_EQ(fake.server.spacesCalls, 1);
    EXPECT_EQ(fake.server.lastOptions, 16u);
    EXPECT_EQ(fake.server.lastRelativeTo, 0u);
}

TEST(WindowEnumTest, GroupsWindowsUnderEverySpaceTheyLieOn) {
    FakePlatform fake;
    // Window 30 lies on Spaces 9 and 5; ids and positions do not line up.
    fake.server.windowSpaces = {{30, {9, 5}}, {31, {5}}, {32, {}}, {33, {1000000000007}}};
    fake.server.windowList =
        Value::List{Value(window(30)), Value(window(31)), Value(window(32)), Value(window(33))};

    // Window 32 has an empty Space list and drops out, leaving three of four. The record keeps the
    // Spaces in the server's order, 9 before 5.
    const auto all = WindowEnum::all();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0], (WindowRecord{30, 501, "Editor", "notes.txt", {9, 5}}));

    // The keys are Space ids and not positions, and 1000000000007 does not fit in 32 bits, so a
    // narrower key type would lose it.
    const auto groups = WindowEnum::groupedBySpace();
    ASSERT_EQ(groups.size(), 3u);
    ASSERT_EQ(groups.at(5).size(), 2u);
    EXPECT_EQ(groups.at(5)[0].windowID, 30u);
    EXPECT_EQ(groups.at(5)[1].windowID, 31u);
    ASSERT_EQ(groups.at(9).size(), 1u);
    // A window on several Spaces appears with its full record under each of them.
    EXPECT_EQ(groups.at(9)[0], groups.at(5)[0]);
    EXPECT_EQ(groups.at(1000000000007).at(0).windowID, 33u);
}

// A list that could not be read is told apart from one without windows: a dump must not
// print nothing and call it success.
TEST(WindowEnumTest, NoWindowListGivesNoGroups) {
    FakePlatform fake;
    // Before any list is set, groupedBySpace() returns the same empty result as for a list without
    // windows. The read variants keep the two apart: no value for a failure, an empty map for an
    // empty list.
    EXPECT_TRUE(WindowEnum::groupedBySpace().empty());
    EXPECT_FALSE(WindowEnum::readGroupedBySpace());
    fake.server.windowList = Value::List{};
    EXPECT_TRUE(WindowEnum::groupedBySpace().empty());
    ASSERT_TRUE(WindowEnum::readGroupedBySpace());
    EXPECT_TRUE(WindowEnum::readGroupedBySpace()->empty());
    // One entry that is not a dictionary makes the whole read fail, instead of being skipped.
    fake.server.windowList = Value::List{Value(window(1)), Value("junk")};
    EXPECT_TRUE(WindowEnum::all().empty());
    EXPECT_FALSE(WindowEnum::read());
}
