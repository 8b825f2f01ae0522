#pragma once
// A fake of the hot-key seam: records registrations and delivers presses
// through the installed handler, as the system would.

#include "hotkeys/hot_key_manager.h"

#include <cstdint>
#include <set>
#include <vector>

namespace vantorel::test {

// Records every call; refuses the key codes in `refused` with status 17, and
// hands out distinct non-null references otherwise.
class FakeHotKeyService : public HotKeyService {
  public:
    struct Install {
        EventTarget target;
        EventHandler handler;
        EventType type;
        void* userData;
    };
    struct Register {
        std::uint32_t keyCode, modifiers;
        HotKeyID id;
        EventTarget target;
        std::uint32_t options;
        bool actionStoredFirst;
    };
    // A press as the fake system delivers it.
    struct FakeEvent {
        HotKeyID id;
    };

    static constexpr std::int32_t kRefusal = 17;

    EventTarget applicationEventTarget() override { return &targetToken; }
    std::int32_t installEventHandler(EventTarget target, EventHandler handler, EventType type,
                                     void* userData) override {
        installs.push_back({target, handler, type, userData});
        return kHotKeyNoError;
    }
    Registration registerEventHotKey(std::uint32_t keyCode, std::uint32_t modifiers, HotKeyID id,
                                     EventTarget target, std::uint32_t options) override {
        const bool stored = manager && manager->callbacks().count(id.id) == 1;
        registrations.push_back({keyCode, modifiers, id, target, options, stored});
        if (refused.count(keyCode))
            return {kRefusal, &refTokens[0]}; // a stray reference the registry must not keep
        return {kHotKeyNoError, &refTokens[registrations.size()]};
    }
    std::int32_t getEventParameter(Event event, std::uint32_t name, std::uint32_t type,
                                   std::size_t size, HotKeyID* out) override {
        if (readFails || name != kDirectObjectParam || type != kHotKeyIDType ||
            size != sizeof(HotKeyID))
            return -1;
        *out = static_cast<const FakeEvent*>(event)->id;
        return kHotKeyNoError;
    }

    // Delivers a press the way the system would: through the installed handler.
    std::int32_t press(std::uint32_t id, std::uint32_t signature = kHotKeySignature) {
        const FakeEvent event{{signature, id}};
        const auto& h = installs.at(0);
        return h.handler(&nextHandlerToken, &event, h.userData);
    }

    bool modifiersIntercepted(std::uint32_t modifiers) override {
        interceptQueries.push_back(modifiers);
        return intercepted.count(modifiers) == 1;
    }

    std::set<std::uint32_t> refused;
    std::set<std::uint32_t> intercepted; // modifier masks another client takes
    std::vector<std::uint32_t> interceptQueries;
    bool readFails = false;
    const HotKeyManager* manager = nullptr;
    std::vector<Install> installs;
    std::vector<Register> registrations;
    int targetToken = 0, nextHandlerToken = 0;
    int refTokens[32] = {};

    FakeHotKeyService() { installHotKeyService(this); }
    ~FakeHotKeyService() override { installHotKeyService(nullptr); }
};

} // namespace vantorel::test
