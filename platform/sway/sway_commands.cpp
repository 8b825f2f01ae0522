#include "platform/sway/sway_commands.h"

namespace vantorel::sway {

Status<std::string> runCommands(SwayConnection& conn, std::string_view commands) {
    const auto answer = conn.request(MessageType::runCommand, commands);
    if (!answer)
        return Failed{printed(answer.error())};
    if (!answer.value().is_array() || answer.value().empty())
        return Failed{std::string("sway gave no outcome for: ") + std::string(commands)};
    for (const nlohmann::json& result : answer.value()) {
        if (result.is_object() && result.value("success", false) == true)
            continue;
        if (result.is_object() && result.contains("error") && result["error"].is_string())
            return Failed{result["error"].get<std::string>()};
        return Failed{std::string("sway refused: ") + std::string(commands)};
    }
    return Unit{};
}

std::string nopCommand(std::string_view tag) {
    return "nop " + std::string(tag);
}

} // namespace vantorel::sway
