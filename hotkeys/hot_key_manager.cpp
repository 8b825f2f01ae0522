#include "hotkeys/hot_key_manager.h"

#include "common/app_info.h"
#include "common/installed.h"
#include "common/log.h"
#include "common/notify.h"

namespace vantorel {

namespace {

// Stands in where no hot-key service exists: nothing can be registered.
class NoHotKeyService final : public HotKeyService {
  public:
    static constexpr std::int32_t kUnavailable = -1;

    EventTarget applicationEventTarget() override { return nullptr; }
    std::int32_t installEventHandler(EventTarget, EventHandler, EventType, void*) override {
        return kUnavailable;
    }
    Registration registerEventHotKey(std::uint32_t, std::uint32_t, HotKeyID, EventTarget,
                                     std::uint32_t) override {
        return {kUnavailable, nullptr};
    }
    std::int32_t getEventParameter(Event, std::uint32_t, std::uint32_t, std::size_t,
                                   HotKeyID*) override {
        return kUnavailable;
    }
};

NoHotKeyService noHotKeyService;

constexpr const char* kFailurePrefix =
    "These shortcuts are taken by another app and will not work: ⌃⌥⌘ ";

} // namespace

VANTOREL_SEAM_SLOT(HotKeyService, hotKeyService, installHotKeyService, &noHotKeyService)

HotKeyManager& HotKeyManager::shared() {
    static HotKeyManager instance;
    return instance;
}

std::optional<Key> keyForCode(std::uint32_t keyCode) {
    static constexpr struct {
        std::uint32_t code;
        Key key;
    } kKeys[] = {{18, Key::digit1}, {19, Key::digit2}, {20, Key::digit3}, {21, Key::digit4},
                 {23, Key::digit5}, {22, Key::digit6}, {26, Key::digit7}, {28, Key::digit8},
                 {25, Key::digit9}, {49, Key::space},  {6, Key::z}};
    for (const auto& entry : kKeys)
        if (entry.code == keyCode)
            return entry.key;
    return std::nullopt;
}

std::string HotKeyManager::label(std::uint32_t keyCode, std::uint32_t modifiers) {
    const std::string shift = modifiers & kShiftModifier ? "⇧" : "";
    const std::optional<Key> key = keyForCode(keyCode);
    if (!key)
        return shift + "key " + std::to_string(keyCode);
    if (*key == Key::space)
        return shift + "Space";
    if (*key == Key::z)
        return shift + "Z";
    return shift + std::to_string(static_cast<int>(*key) - static_cast<int>(Key::digit1) + 1);
}

void HotKeyManager::ensureHandler() {
    if (handlerInstalled_)
        return;
    auto& service = hotKeyService();
    // Its status is not examined: if it failed, presses simply never arrive.
    service.installEventHandler(service.applicationEventTarget(), &handleHotKeyEvent,
                                {kKeyboardEventClass, kHotKeyPressedKind}, this);
    handlerInstalled_ = true;
}

void HotKeyManager::registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers, Action action) {
    ensureHandler();
    const std::uint32_t id = nextID_++;
    // Stored before the system is asked, so that a press can never find the id empty.
    callbacks_[id] = std::move(action);

    auto& service = hotKeyService();
    const auto result = service.registerEventHotKey(keyCode, modifiers, {kHotKeySignature, id},
                                                    service.applicationEventTarget(), 0);
    if (result.status != kHotKeyNoError) {
        failures_.push_back(label(keyCode, modifiers));
        Log::general.error("HotKeyManager: register failed key=" + std::to_string(keyCode) +
                           " err=" + std::to_string(result.status));
    }
    refs_[id] = result.status == kHotKeyNoError ? result.ref : nullptr;
    if (result.status != kHotKeyNoError)
        return;

    // A grab that succeeded can still be useless: when another client takes
    // the keyboard on the modifier key itself, the combination never arrives.
    // It is then reported with the refused ones.
    auto [known, fresh] = intercepted_.try_emplace(modifiers, false);
    if (fresh) {
        known->second = service.modifiersIntercepted(modifiers);
        if (known->second)
            Log::general.error("HotKeyManager: another client grabs the command (Super) key "
                               "with any modifier, so shortcuts with mask=" +
                               std::to_string(modifiers) + " cannot arrive");
    }
    if (known->second)
        failures_.push_back(label(keyCode, modifiers));
}

void HotKeyManager::reportFailures() const {
    if (failures_.empty())
        return;
    std::string body = kFailurePrefix;
    for (std::size_t i = 0; i < failures_.size(); ++i) {
        if (i > 0)
            body += ", ";
        body += failures_[i];
    }
    Notify::show(kProductName, body);
}

std::int32_t HotKeyManager::handleHotKeyEvent(void*, HotKeyService::Event event, void* userData) {
    // A failed read leaves id 0, which is never handed out.
    HotKeyService::HotKeyID hotKey{};
    hotKeyService().getEventParameter(event, kDirectObjectParam, kHotKeyIDType,
                                      sizeof(HotKeyService::HotKeyID), &hotKey);
    auto* self = static_cast<HotKeyManager*>(userData);
    // The signature is not compared: only this process's keys come here.
    if (auto it = self->callbacks_.find(hotKey.id); it != self->callbacks_.end() && it->second)
        it->second();
    // Handled in every case, so the press goes to no further handler.
    return kHotKeyNoError;
}

} // namespace vantorel
