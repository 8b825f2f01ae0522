// The hot key registry over a fake hot-key seam: ids, the action table,
// refusals and their labels, the failure report, dispatch of presses.

#include "hotkeys/hot_key_manager.h"
#include "tests/fakes/fake_hot_keys.h"
#include "tests/fakes/fake_services.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <set>

namespace vantorel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct HotKeyManagerTest : ::testing::Test {
    CapturingLog log;
    CapturingNotify center;
    ManualMainQueue main;
    FakeHotKeyService service;
    HotKeyManager manager;

    HotKeyManagerTest() { service.manager = &manager; }
    void add(
        std::uint32_t keyCode, HotKeyManager::Action action = [] {}) {
        manager.registerHotKey(keyCode, kHotKeyModifiers, std::move(action));
    }
};

TEST_F(HotKeyManagerTest, IdsFollowCallOrderAndARefusalKeepsItsId) {
    service.refused = {50};
    add(18);
    add(50);
    add(49);
    add(19);

    ASSERT_EQ(service.registrations.size(), 4u);
    for (std::uint32_t i = 0; i < 4; ++i) {
        const auto& r = service.registrations[i];
        EXPECT_EQ(r.id.id, i + 1);
        EXPECT_EQ(r.id.signature, kHotKeySignature);
        EXPECT_EQ(r.modifiers, 0x1900u);
        EXPECT_EQ(r.target, &service.targetToken);
        EXPECT_EQ(r.options, 0u);
        EXPECT_TRUE(r.actionStoredFirst) << "id " << r.id.id;
    }
    EXPECT_EQ(service.registrations[1].keyCode, 50u);
    EXPECT_EQ(manager.nextID(), 5u);

    // Every id has an action and a reference; the refused one's is null.
    EXPECT_EQ(manager.callbacks().size(), 4u);
    ASSERT_EQ(manager.refs().size(), 4u);
    EXPECT_EQ(manager.refs().at(1), &service.refTokens[1]);
    EXPECT_EQ(manager.refs().at(2), nullptr);
    EXPECT_EQ(manager.refs().at(3), &service.refTokens[3]);
    EXPECT_EQ(manager.refs().at(4), &service.refTokens[4]);

    EXPECT_THAT(manager.failures(), ElementsAre("key 50"));
    EXPECT_THAT(log.lines(),
                ElementsAre("error general: HotKeyManager: register failed key=50 err=17"));
}

TEST_F(HotKeyManagerTest, TheHandlerIsInstalledOnceOnTheFirstRegistration) {
    EXPECT_THAT(service.installs, IsEmpty());
    EXPECT_FALSE(manager.handlerInstalled());
    service.refused = {18}; // a refusal does not bring a second installation either
    add(18);
    add(19);
    add(49);

    ASSERT_EQ(service.installs.size(), 1u);
    const auto& install = service.installs[0];
    EXPECT_EQ(install.target, &service.targetToken);
    EXPECT_EQ(install.type.eventClass, fourCharCode("keyb"));
    EXPECT_EQ(install.type.kind, 5u);
    EXPECT_EQ(install.userData, &manager);
    EXPECT_TRUE(manager.handlerInstalled());
}

// Refused in this order, so the list also shows that failures keep registration order.
TEST_F(HotKeyManagerTest, RefusalsAreListedByTheirLabels) {
    const std::vector<std::pair<std::uint32_t, std::string>> cases = {
        {18, "1"},      {19, "2"},
        {20, "3"},      {21, "4"},
        {23, "5"},      {22, "6"},
        {26, "7"},      {28, "8"},
        {25, "9"},      {49, "Space"},
        {50, "key 50"}, {24, "key 24"},
        {0, "key 0"},   {4294967295u, "key 4294967295"},
    };
    std::vector<std::string> expected;
    for (const auto& [keyCode, text] : cases) {
        service.refused.insert(keyCode);
        add(keyCode);
        expected.push_back(text);
    }
    EXPECT_EQ(manager.failures(), expected);
    EXPECT_EQ(log.lines().size(), cases.size());
}

TEST_F(HotKeyManagerTest, TheReportListsTheRefusedKeysInOneNotification) {
    add(19);
    manager.reportFailures();
    EXPECT_THAT(center.requests(), IsEmpty());

    service.refused = {18, 49};
    add(18);
    add(20);
    add(49);
    manager.reportFailures();

    EXPECT_THAT(center.titles(), ElementsAre("Vantorel"));
    EXPECT_THAT(center.bodies(),
                ElementsAre("These shortcuts are taken by another app and will not work: "
                            "⌃⌥⌘ 1, Space"));
    // The list is kept after reporting.
    EXPECT_THAT(manager.failures(), ElementsAre("1", "Space"));
    main.drain(1);
}

// A modifier key another client takes on its own: every combination with it
// counts as taken, refused or not, in registration order; the cause is asked
// once per mask and logged once. Other masks are unaffected.
TEST_F(HotKeyManagerTest, AnInterceptedModifierMakesEveryShortcutWithItTaken) {
    service.intercepted = {kHotKeyModifiers};
    service.refused = {20};
    add(18);
    add(20);
    add(49);
    manager.registerHotKey(19, kControlModifier | kOptionModifier, [] {});

    EXPECT_THAT(manager.failures(), ElementsAre("1", "3", "Space"));
    EXPECT_THAT(service.interceptQueries,
                ElementsAre(kHotKeyModifiers, kControlModifier | kOptionModifier));
    // Accepted grabs keep their references: they work once the other client lets go.
    EXPECT_NE(manager.refs().at(1), nullptr);
    EXPECT_EQ(manager.refs().at(2), nullptr);
    int causes = 0;
    for (const auto& line : log.lines())
        causes += line.find("grabs the command (Super) key with any modifier") != std::string::npos;
    EXPECT_EQ(causes, 1);

    manager.reportFailures();
    EXPECT_THAT(center.bodies(),
                ElementsAre("These shortcuts are taken by another app and will not work: "
                            "⌃⌥⌘ 1, 3, Space"));
    main.drain(1);
}

TEST_F(HotKeyManagerTest, APressRunsTheActionOfItsIdOnly) {
    std::vector<std::uint32_t> ran;
    service.refused = {19};
    for (std::uint32_t keyCode : {18u, 19u, 20u})
        add(keyCode, [&ran, keyCode] { ran.push_back(keyCode); });

    struct Case {
        const char* name;
        std::uint32_t id, signature;
        bool readFails;
        std::vector<std::uint32_t> runs;
    };
    const std::vector<Case> cases = {
        {"third id", 3, kHotKeySignature, false, {20}},
        {"first id", 1, kHotKeySignature, false, {18}},
        {"signature is not compared", 1, fourCharCode("XXXX"), false, {18}},
        {"never given out", 4, kHotKeySignature, false, {}},
        {"id 0", 0, kHotKeySignature, false, {}},
        {"unreadable event", 1, kHotKeySignature, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ran.clear();
        service.readFails = c.readFails;
        EXPECT_EQ(service.press(c.id, c.signature), 0);
        EXPECT_EQ(ran, c.runs);
    }
}

TEST(HotKeyServiceDefault, RefusesEveryRegistration) {
    CapturingLog log;
    installHotKeyService(nullptr);
    HotKeyManager manager;
    manager.registerHotKey(49, kHotKeyModifiers, [] {});

    EXPECT_THAT(manager.failures(), ElementsAre("Space"));
    EXPECT_EQ(manager.refs().at(1), nullptr);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_THAT(log.lines()[0],
                ::testing::StartsWith("error general: HotKeyManager: register failed key=49 err="));
    EXPECT_THAT(log.lines()[0], ::testing::Not(::testing::EndsWith("err=0")));
}

TEST(HotKeyFourCharCode, PacksTheFirstFourBytesFirstByteHigh) {
    EXPECT_EQ(fourCharCode("VNTw"), 0x564E5477u);
    EXPECT_EQ(kHotKeySignature, 0x564E5477u);
    EXPECT_EQ(fourCharCode("ab"), 0x6162u);
    EXPECT_EQ(fourCharCode(""), 0u);
    EXPECT_EQ(fourCharCode("hkid-extra"), fourCharCode("hkid"));
    // Bytes above 0x7F must not spread their sign into the higher bytes.
    EXPECT_EQ(fourCharCode("\xC3\xA9z"), 0xC3A97Au);
}

} // namespace
} // namespace vantorel::test
