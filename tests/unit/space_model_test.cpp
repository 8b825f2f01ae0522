/*
 * Checks how loosely typed window server answers become Space lists, names and ids. Small builders
 * assemble dictionaries, well-formed or deliberately broken, which go either straight to
 * DisplayParse or into the server of a FakePlatform that SpaceManager's static calls then read.
 * Those calls take no platform argument, so each test that uses them creates its fake first. The
 * number conversions and the equality that the comparisons rest on have tests of their own.
 */
#include "spaces/space_model.h"
#include "tests/fakes/fake_platform.h"

#include <gtest/gtest.h>
#include <thread>

using namespace vantorel;
using vantorel::test::FakePlatform;
using vantorel::test::kFakeConn;

namespace {

// The id is a Value so that a test can pass text where a number belongs. Without a uuid the key is
// left out, not stored empty.
Value space(Value id, std::optional<std::string> uuid = std::nullopt) {
    Value::Dict d{{"ManagedSpaceID", std::move(id)}};
    if (uuid)
        d.emplace("uuid", *uuid);
    return d;
}

// An argument of nullopt leaves its key out, while a Value of the wrong type is stored as it is,
// so missing and malformed input can be tested apart.
Value display(Value identifier, std::optional<Value> spaces, std::optional<Value> current) {
    Value::Dict d{{"Display Identifier", std::move(identifier)}};
    if (spaces)
        d.emplace("Spaces", std::move(*spaces));
    if (current)
        d.emplace("Current Space", std::move(*current));
    return d;
}

Value current(Value id) {
    return Value::Dict{{"ManagedSpaceID", std::move(id)}};
}

} // namespace

TEST(NumberTest, ConvertsToFixedWidths) {
    struct Case {
        Number n;
        uint64_t u64;
        uint32_t u32;
        int32_t i32;
    };
    // Integers wrap to the width: 4294967296 is 2^32, so its low 32 bits are 0. Doubles drop their
    // fraction, and one that does not fit the target gives 0: -2.5 becomes -2 as int32 but 0
    // unsigned, and 4294967295.0 fits uint32 but not int32.
    const Case cases[] = {
        {Number(uint64_t{18446744073709551615u}), 18446744073709551615u, 4294967295u, -1},
        {Number(int64_t{-1}), 18446744073709551615u, 4294967295u, -1},
        {Number(uint64_t{4294967296u}), 4294967296u, 0u, 0},
        {Number(7.9), 7u, 7u, 7},
        {Number(-2.5), 0u, 0u, -2},
        {Number(1e30), 0u, 0u, 0},
        {Number(4294967295.0), 4294967295u, 4294967295u, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.n.toU64(), c.u64);
        EXPECT_EQ(c.n.toU32(), c.u32);
        EXPECT_EQ(c.n.toI32(), c.i32);
    }
    // The answer follows the stored kind, not the value, so 3.0 is no integer.
    EXPECT_TRUE(Number(int64_t{3}).isInteger());
    EXPECT_FALSE(Number(3.0).isInteger());
}

TEST(DisplayParseTest, ReadsDisplaysAndDropsMalformedEntries) {
    FakePlatform fake;
    // A Space's type is looked up by id on the server, not read from its dictionary: 41 gets 4,
    // and 8, which is not listed here, gets 0.
    fake.server.types = {{41, 4}, {97, 0}};
    const Value::List input{
        // Space ids differ from positions; one Space lacks an id, one lacks a uuid.
        display("DISP-A", Value::List{space(97, "U-97"), space("not a number", "U-x"), space(41)},
                current(41)),
        display(Value(12), Value::List{space(5)}, current(5)),       // no identifier text
        display("DISP-B", std::nullopt, current(uint64_t{1} << 40)), // no Spaces
        display("DISP-C", Value("oops"), Value("not a dictionary")), // malformed both
        display("DISP-D", Value::List{space(8.0, "U-8")}, current(Value::Dict{})),
    };

    const std::vector<DisplaySpaces> got = DisplayParse::parse(input, kFakeConn);

    // A Space without a numeric id is dropped, but one without a uuid stays with an empty one. The
    // display whose identifier is the number 12 goes entirely, good Spaces included. Missing or
    // malformed Spaces leave an empty list, an unreadable current Space becomes 0, and the double
    // 8.0 is accepted as id 8.
    const std::vector<DisplaySpaces> want{
        {"DISP-A", {{97, "U-97", 0}, {41, "", 4}}, 41},
        {"DISP-B", {}, uint64_t{1} << 40},
        {"DISP-C", {}, 0},
        {"DISP-D", {{8, "U-8", 0}}, 0},
    };
    EXPECT_EQ(got, want);
    for (CGSConnectionID c : fake.server.connsSeen)
        EXPECT_EQ(c, kFakeConn);
}

TEST(DisplayParseTest, CurrentIDNeedsANumericManagedSpaceID) {
    struct Case {
        std::optional<Value> current;
        CGSSpaceID want;
    };
    // Text is not converted, so "3" gives 0. The last id is 2^53 + 1, which a double cannot hold,
    // so a detour through double would change it.
    const Case cases[] = {
        {std::nullopt, 0},
        {Value("3"), 0},
        {Value::Dict{{"ManagedSpaceID", "3"}}, 0},
        {Value::Dict{{"id", 3}}, 0},
        {current(uint64_t{9007199254740993u}), 9007199254740993u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DisplayParse::currentID(display("D", std::nullopt, c.current)), c.want);
}

TEST(SpaceManagerTest, ListsNothingWhenTheWindowServerGivesNothing) {
    FakePlatform fake;
    EXPECT_TRUE(SpaceManager::listSpacesPerDisplay().empty());
    fake.server.displays = Value("not a list");
    EXPECT_TRUE(SpaceManager::listSpacesPerDisplay().empty());
    // One entry that is no dictionary empties the whole result, although display A could be read.
    fake.server.displays = Value::List{display("A", std::nullopt, std::nullopt), Value(3)};
    EXPECT_TRUE(SpaceManager::listSpacesPerDisplay().empty());
}

TEST(SpaceManagerTest, ListsTwoDisplaysInOrder) {
    FakePlatform fake;
    // Ids 11 and 13 are on the left and 12 on the right, so sorting by id would not reproduce this
    // grouping.
    fake.server.displays = Value::List{
        display("LEFT", Value::List{space(11), space(13)}, current(13)),
        display("RIGHT", Value::List{space(12)}, current(12)),
    };
    fake.server.active = 12;
    const auto displays = SpaceManager::listSpacesPerDisplay();
    ASSERT_EQ(displays.size(), 2u);
    EXPECT_EQ(displays[0].displayUUID, "LEFT");
    EXPECT_EQ(displays[1].spaces.at(0).id, 12u);
    EXPECT_EQ(SpaceManager::activeSpaceID(), 12u);
}

TEST(SpaceManagerTest, SpacesForAWindowKeepTheServersOrder) {
    FakePlatform fake;
    fake.server.windowSpaces = {{4242, {9, 5}}};
    EXPECT_EQ(SpaceManager::spacesFor(4242), (std::vector<CGSSpaceID>{9, 5}));
    EXPECT_EQ(fake.server.lastMask, 7);
    EXPECT_TRUE(SpaceManager::spacesFor(1).empty());

    fake.server.spacesAnswer = std::optional<Value>();
    EXPECT_TRUE(SpaceManager::spacesFor(4242).empty());
    // One entry that is not a number voids the answer; the valid 3 is not returned alone.
    fake.server.spacesAnswer = std::optional<Value>(Value::List{Value(3), Value("x")});
    EXPECT_TRUE(SpaceManager::spacesFor(4242).empty());
    // Four lookups make four server calls, so the repeated question about window 4242 is not
    // answered from a cache.
    EXPECT_EQ(fake.server.spacesCalls, 4);
}

TEST(SpaceManagerTest, EmptyNameIsNoName) {
    FakePlatform fake;
    fake.server.names = {{7, ""}, {8, "Mail"}};
    // An empty name and an unknown Space both give nullopt, so a caller has one case to handle.
    EXPECT_EQ(SpaceManager::spaceName(7), std::nullopt);
    EXPECT_EQ(SpaceManager::spaceName(8), "Mail");
    EXPECT_EQ(SpaceManager::spaceName(9), std::nullopt);
}

TEST(SpaceManagerTest, ConnectionIsObtainedOnceAcrossThreads) {
    FakePlatform fake;
    std::vector<std::thread> threads;
    // Sized before the threads start, so each writes its own element without a lock and nothing is
    // reallocated under them.
    std::vector<CGSConnectionID> seen(8);
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] { seen[i] = SpaceManager::conn(); });
    for (auto& t : threads)
        t.join();
    for (CGSConnectionID c : seen)
        EXPECT_EQ(c, seen[0]);
    // Zero calls pass too, since a connection obtained earlier in the process needs no new one.
    EXPECT_LE(fake.server.connectionCalls.load(), 1);
}

TEST(SpaceModelValuesTest, EqualityCoversEveryField) {
    const SpaceInfo a{3, "U", 0};
    EXPECT_NE(a, (SpaceInfo{3, "U", 4}));
    EXPECT_NE(a, (SpaceInfo{3, "V", 0}));
    // The same two Spaces in another order make a different display, because the order of the list
    // is part of its value.
    const DisplaySpaces d1{"D", {{3, "U", 0}, {7, "W", 0}}, 3};
    const DisplaySpaces d2{"D", {{7, "W", 0}, {3, "U", 0}}, 3};
    EXPECT_NE(d1, d2);
    EXPECT_EQ(d1, (DisplaySpaces{"D", {{3, "U", 0}, {7, "W", 0}}, 3}));
}
