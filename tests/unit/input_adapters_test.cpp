// The core's adapters over a window system's key grabs and click trigger:
// the registry's key codes and masks reach the window system as typed
// combinations, presses come back by id, and a dropped click takes its
// release with it.

#include "hotkeys/event_tap_adapter.h"
#include "hotkeys/hot_key_adapter.h"
#include "hotkeys/hot_key_manager.h"
#include "tests/fakes/fake_services.h"

#include <gtest/gtest.h>
#include <map>
#include <stdexcept>

namespace vantorel::test {
namespace {

class FakeKeyGrabs : public KeyGrabs {
  public:
    std::map<std::uint32_t, KeyCombination> bound;
    std::map<Key, BindFailure> refusals;
    std::function<void(std::uint32_t)> press;

    void onPress(std::function<void(std::uint32_t)> p) override { press = std::move(p); }
    Status<BindFailure> bind(std::uint32_t id, const KeyCombination& keys) override {
        if (auto it = refusals.find(keys.key); it != refusals.end())
            return Failed{it->second};
        bound.emplace(id, keys);
        return Unit{};
    }
    void unbind(std::uint32_t id) override { bound.erase(id); }
};

class KeyAdapter : public ::testing::Test {
  protected:
    KeyAdapter() : adapter(keys) { installHotKeyService(&adapter); }
    ~KeyAdapter() override { installHotKeyService(nullptr); }

    FakeKeyGrabs keys;
    HotKeyAdapter adapter;
    HotKeyManager manager;
    CapturingLog quiet;
};

TEST_F(KeyAdapter, KeyCodesFollowTheKeyLayoutAndPressesComeBackById) {
    // The registry's codes are not in digit order: 23 is "5", 22 is "6".
    const std::map<std::uint32_t, Key> codes = {
        {18, Key::digit1}, {19, Key::digit2}, {20, Key::digit3}, {21, Key::digit4},
        {23, Key::digit5}, {22, Key::digit6}, {26, Key::digit7}, {28, Key::digit8},
        {25, Key::digit9}, {49, Key::space}};
    std::map<std::uint32_t, int> runs;
    for (const auto& [code, key] : codes)
        manager.registerHotKey(code, kHotKeyModifiers, [&runs, code = code] { ++runs[code]; });
    ASSERT_TRUE(manager.failures().empty());
    ASSERT_EQ(keys.bound.size(), codes.size());
    std::uint32_t id = 1;
    for (const auto& [code, key] : codes) {
        SCOPED_TRACE(code);
        EXPECT_EQ(keys.bound.at(id),
                  (KeyCombination{key, Modifiers::control | Modifiers::alt | Modifiers::super}));
        keys.press(id++);
        EXPECT_EQ(runs[code], 1);
    }
    keys.press(999); // never handed out: nothing runs
    EXPECT_EQ(runs.size(), codes.size());
}

TEST_F(KeyAdapter, RefusalsBecomeTheRegistrysFailures) {
    keys.refusals = {{Key::digit5, BindFailure::taken}, {Key::space, BindFailure::unavailable}};
    manager.registerHotKey(23, kHotKeyModifiers, [] {});
    manager.registerHotKey(49, kHotKeyModifiers, [] {});
    manager.registerHotKey(20, kHotKeyModifiers | kShiftModifier, [] {});
    manager.registerHotKey(0, kHotKeyModifiers, [] {}); // no key of ours
    EXPECT_EQ(manager.failures(), (std::vector<std::string>{"5", "Space", "key 0"}));
    ASSERT_EQ(keys.bound.size(), 1u);
    EXPECT_EQ(keys.bound.begin()->second.modifiers,
              Modifiers::control | Modifiers::alt | Modifiers::super | Modifiers::shift);
    const auto taken = adapter.registerEventHotKey(23, kHotKeyModifiers, {kHotKeySignature, 77},
                                                   adapter.applicationEventTarget(), 0);
    EXPECT_EQ(taken.status, kHotKeyTaken);
    EXPECT_EQ(taken.ref, nullptr);
}

class FakeClickTrigger : public ClickTrigger {
  public:
    bool refuse = false;
    int explained = 0;
    std::function<bool(const ModifiedClick&)> press;
    bool start(std::function<bool(const ModifiedClick&)> p) override {
        if (refuse)
            return false;
        press = std::move(p);
        return true;
    }
    void explainRefusal() override { ++explained; }
};

struct Heard {
    std::vector<std::pair<std::uint32_t, TapEvent>> events;
    enum class Answer { pass, drop, fail } answer = Answer::pass;
};

const TapEvent* record(EventTapService::TapRef, std::uint32_t type, const TapEvent* event,
                       void* userData) {
    auto* heard = static_cast<Heard*>(userData);
    heard->events.emplace_back(type, *event);
    if (heard->answer == Heard::Answer::fail)
        throw std::runtime_error("handler failed");
    return heard->answer == Heard::Answer::drop && type == kEventLeftMouseDown ? nullptr : event;
}

TEST(TapAdapter, APressBecomesAShiftCommandClickAndADropTakesItsRelease) {
    CapturingLog quiet;
    FakeClickTrigger trigger;
    EventTapAdapter tap(trigger);
    Heard heard;
    EXPECT_EQ(tap.tapCreate(std::uint64_t{1} << kEventLeftMouseDown, &record, &heard), nullptr)
        << "both events or none";
    ASSERT_NE(tap.tapCreate(kLeftMouseEventsMask, &record, &heard), nullptr);
    EXPECT_EQ(tap.tapCreate(kLeftMouseEventsMask, &record, &heard), nullptr) << "one tap";

    struct Case {
        Heard::Answer answer;
        bool swallowed;
        std::size_t events;
    };
    for (const Case& c : {Case{Heard::Answer::pass, false, 1}, Case{Heard::Answer::drop, true, 2},
                          Case{Heard::Answer::fail, false, 1}}) {
        heard = {{}, c.answer};
        EXPECT_EQ(trigger.press({120, 40, 701}), c.swallowed);
        ASSERT_EQ(heard.events.size(), c.events);
        EXPECT_EQ(heard.events[0].first, kEventLeftMouseDown);
        EXPECT_EQ(heard.events[0].second.flags, kEventFlagMaskCommand | kEventFlagMaskShift);
        EXPECT_EQ(heard.events[0].second.x, 120);
        EXPECT_EQ(heard.events[0].second.windowID, 701u);
        if (c.events == 2) {
            EXPECT_EQ(heard.events[1].first, kEventLeftMouseUp);
        }
    }
}

TEST(TapAdapter, ARefusedTriggerIsNoTapAndExplainsWhere) {
    FakeClickTrigger trigger;
    trigger.refuse = true;
    EventTapAdapter tap(trigger);
    Heard heard;
    EXPECT_EQ(tap.tapCreate(kLeftMouseEventsMask, &record, &heard), nullptr);
    tap.openInputMonitoringSettings();
    EXPECT_EQ(trigger.explained, 1);
    trigger.refuse = false;
    EXPECT_NE(tap.tapCreate(kLeftMouseEventsMask, &record, &heard), nullptr)
        << "may be tried again";
}

} // namespace
} // namespace vantorel::test
