#include "platform/sway/sway_key_grabs.h"

#include "common/log.h"
#include "platform/sway/bindings.h"
#include "platform/sway/sway_commands.h"

#include <algorithm>

namespace vantorel::sway {

std::string keyName(Key key) {
    if (key == Key::space)
        return "space";
    if (key == Key::z)
        return "z";
    return std::to_string(static_cast<int>(key) - static_cast<int>(Key::digit1) + 1);
}

std::string swayModifiers(Modifiers modifiers) {
    std::string out;
    if (has(modifiers, Modifiers::control))
        out += "Ctrl+";
    if (has(modifiers, Modifiers::shift))
        out += "Shift+";
    if (has(modifiers, Modifiers::alt))
        out += "Mod1+";
    if (has(modifiers, Modifiers::super))
        out += "Mod4+";
    return out;
}

std::string boundCommandOf(const IpcEvent& event) {
    const nlohmann::json& p = event.payload;
    if (!event.is(EventType::binding) || !p.is_object())
        return {};
    const auto change = p.find("change");
    if (change == p.end() || !change->is_string() || change->get<std::string>() != "run")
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
    if (!wanted || !answer || !answer.value().is_object())
        return std::nullopt;
    const auto config = answer.value().find("config");
    if (config == answer.value().end() || !config->is_string())
        return std::nullopt;
    return boundCombinations(config->get<std::string>()).contains(*wanted);
}

Status<BindFailure> SwayKeyGrabs::bind(std::uint32_t id, const KeyCombination& keys) {
    const std::string combination = swayModifiers(keys.modifiers) + keyName(keys.key);
    // The user's own binding wins: ours would silently replace it.
    const std::optional<bool> taken = configBinds(conn_, combination);
    if (!taken)
        return Failed{BindFailure::unavailable};
    if (*taken) {
        Log::general.info("hotkey: sway's configuration binds " + combination);
        return Failed{BindFailure::taken};
    }
    unbind(id);
    Binding binding{combination, nopCommand("vantorel-hotkey-" + std::to_string(id)), id};
    const Status<std::string> bound = runCommands(conn_, "bindsym --no-repeat " + combination +
                                                             " " + sway::quoted(binding.command));
    if (!bound) {
        Log::general.error("hotkey: sway refused to bind " + combination + ": " + bound.error());
        return Failed{BindFailure::refused};
    }
    bindings_.push_back(std::move(binding));
    return Unit{};
}

bool SwayKeyGrabs::handleEvent(const IpcEvent& event) {
    if (!press_)
        return false;
    const std::string command = boundCommandOf(event);
    if (command.empty())
        return false;
    for (const Binding& binding : bindings_) {
        if (binding.command == command) {
            press_(binding.id);
            return true;
        }
    }
    return false;
}

void SwayKeyGrabs::remove(const Binding& binding) {
    if (const Status<std::string> gone =
            runCommands(conn_, "unbindsym --no-repeat " + binding.combination);
        !gone)
        Log::general.error("hotkey: cannot unbind " + binding.combination + ": " + gone.error());
}

void SwayKeyGrabs::unbind(std::uint32_t id) {
    const auto it = std::find_if(bindings_.begin(), bindings_.end(),
                                 [&](const Binding& b) { return b.id == id; });
    if (it == bindings_.end())
        return;
    remove(*it);
    bindings_.erase(it);
}

void SwayKeyGrabs::unbindAll() {
    for (const Binding& binding : bindings_)
        remove(binding);
    bindings_.clear();
}

} // namespace vantorel::sway
