/*
 * Binds key combinations in sway and turns the binding events into handler calls.
 * registerEventHotKey() spells the combination for sway, checks the configuration and binds a nop
 * whose tag holds the id. handleEvent() looks for the entry in bindings_ with the event's command
 * and calls the handler, which gets the id back through getEventParameter(). Events are passed
 * over until installEventHandler() has stored a handler. The title-bar click shares
 * boundCommandOf() and configBinds().
 */
#include "platform/sway/sway_hot_keys.h"

#include "common/log.h"
#include "platform/sway/bindings.h"
#include "platform/sway/sway_commands.h"

namespace vantorel::sway {

namespace {

// The binding event's number (without the event bit).
constexpr uint32_t kBindingEvent = 5;

// What the handler's event pointer points at. It lives on handleEvent()'s stack, so it is valid
// only during the handler call.
struct PressEvent {
    HotKeyService::HotKeyID id;
};

} // namespace

std::optional<std::string> keyNameForKeyCode(std::uint32_t keyCode) {
    // The registry's key codes follow the physical key layout, not digit order.
    switch (keyCode) {
    case 18:
        return "1";
    case 19:
        return "2";
    case 20:
        return "3";
    case 21:
        return "4";
    // 23 and 22 run against the digits: 23 is "5" and 22 is "6".
    case 23:
        return "5";
    case 22:
        return "6";
    case 26:
        return "7";
    case 28:
        return "8";
    case 25:
        return "9";
    case 49:
        return "space";
    default:
        return std::nullopt;
    }
}

std::string swayModifiers(std::uint32_t modifiers) {
    // Each part ends in "+", so the key name can follow directly: Control and Command with key
    // code 20 give "Ctrl+Mod4+3". No modifiers give an empty string.
    std::string out;
    if (modifiers & kControlModifier)
        out += "Ctrl+";
    if (modifiers & kShiftModifier)
        out += "Shift+";
    if (modifiers & kOptionModifier)
        out += "Mod1+";
    if (modifiers & kCommandModifier)
        out += "Mod4+";
    return out;
}

std::string boundCommandOf(const IpcEvent& event) {
    const nlohmann::json& p = event.payload;
    // is_object() has to come before value(), which throws on JSON that is not an object.
    if (event.type != kBindingEvent || !p.is_object() || p.value("change", "") != "run")
        return {};
    const auto binding = p.find("binding");
    if (binding == p.end() || !binding->is_object())
        return {};
    const auto command = binding->find("command");
    return command != binding->end() && command->is_string() ? command->get<std::string>()
                                                             : std::string();
}

std::optional<bool> configBinds(SwayConnection& conn, const std::string& combination) {
    const auto wanted = parseCombination(combination);
    const auto answer = conn.request(MessageType::getConfig);
    // A combination that does not parse also gives nothing, which callers treat as a refusal
    // rather than as free.
    if (!wanted || !answer || !answer.value().is_object())
        return std::nullopt;
    const auto config = answer.value().find("config");
    if (config == answer.value().end() || !config->is_string())
        return std::nullopt;
    // The lookup uses the parsed combination, not a search of the configuration's text.
    return boundCombinations(config->get<std::string>()).contains(*wanted);
}

std::int32_t SwayHotKeyService::installEventHandler(EventTarget, EventHandler handler,
                                                    EventType type, void* userData) {
    // One handler is held at a time: a later valid call replaces it, while a rejected one leaves
    // it in place.
    if (type.eventClass != kKeyboardEventClass || type.kind != kHotKeyPressedKind || !handler)
        return kHotKeyBadParameter;
    handler_ = handler;
    userData_ = userData;
    return kHotKeyNoError;
}

HotKeyService::Registration SwayHotKeyService::registerEventHotKey(std::uint32_t keyCode,
                                                                   std::uint32_t modifiers,
                                                                   HotKeyID id, EventTarget,
                                                                   std::uint32_t) {
    const std::optional<std::string> key = keyNameForKeyCode(keyCode);
    if (!key)
        return {kHotKeyUnknownKey, nullptr};
    const std::string combination = swayModifiers(modifiers) + *key;
    // The user's own binding wins: ours would silently replace it.
    const std::optional<bool> taken = configBinds(conn_, combination);
    if (!taken)
        return {kHotKeyNoSway, nullptr};
    if (*taken) {
        Log::general.info("hotkey: sway's configuration binds " + combination);
        return {kHotKeyTaken, nullptr};
    }
    // Built first because the bindsym needs its command, but stored only once sway has accepted
    // it, so unbindAll() removes only what was bound here. Id 3 gives the command "nop
    // vantorel-hotkey-3".
    auto binding = std::make_unique<Binding>(
        Binding{combination, nopCommand("vantorel-hotkey-" + std::to_string(id.id)), id});
    const Status<std::string> bound = runCommands(conn_, "bindsym --no-repeat " + combination +
                                                             " " + sway::quoted(binding->command));
    if (!bound) {
        Log::general.error("hotkey: sway refused to bind " + combination + ": " + bound.error());
        return {kHotKeyRefused, nullptr};
    }
    bindings_.push_back(std::move(binding));
    // The entry is held by unique_ptr, so this address stays valid when the vector grows, until
    // unbindAll() clears it.
    return {kHotKeyNoError, bindings_.back().get()};
}

std::int32_t SwayHotKeyService::getEventParameter(Event event, std::uint32_t name,
                                                  std::uint32_t type, std::size_t size,
                                                  HotKeyID* out) {
    // The checks cannot tell what the untyped event points at; it must be the pointer
    // handleEvent() passed to the handler.
    if (!event || !out || name != kDirectObjectParam || type != kHotKeyIDType ||
        size != sizeof(HotKeyID))
        return kHotKeyBadParameter;
    *out = static_cast<const PressEvent*>(event)->id;
    return kHotKeyNoError;
}

bool SwayHotKeyService::handleEvent(const IpcEvent& event) {
    if (!handler_)
        return false;
    const std::string command = boundCommandOf(event);
    if (command.empty())
        return false;
    for (const auto& binding : bindings_) {
        if (binding->command == command) {
            const PressEvent press{binding->id};
            // press holds a copy of the id, and the loop ends right after the call, so bindings_
            // is not read again once the handler has run.
            handler_(nullptr, &press, userData_);
            return true;
        }
    }
    return false;
}

void SwayHotKeyService::unbindAll() {
    // A failed unbind is logged and the rest still go on. The list is emptied either way, so a
    // second call, such as the destructor's, sends nothing.
    for (const auto& binding : bindings_)
        if (const Status<std::string> gone =
                runCommands(conn_, "unbindsym --no-repeat " + binding->combination);
            !gone)
            Log::general.error("hotkey: cannot unbind " + binding->combination + ": " +
                               gone.error());
    bindings_.clear();
}

} // namespace vantorel::sway
