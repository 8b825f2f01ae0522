/*
 * Sends command text to sway and folds the outcomes of its commands into one status; also builds
 * the tagged nop that bindings carry.
 */
#include "platform/sway/sway_commands.h"

namespace vantorel::sway {

Status<std::string> runCommands(SwayConnection& conn, std::string_view commands) {
    const auto answer = conn.request(MessageType::runCommand, commands);
    if (!answer)
        return Failed{printed(answer.error())};
    const std::optional<std::vector<CommandOutcome>> outcomes = commandOutcomes(answer.value());
    if (!outcomes)
        return Failed{std::string("sway gave no outcome for: ") + std::string(commands)};
    // The first failure decides the result, but commands before it may already have taken effect.
    // A failure without text is reported with the commands sent.
    for (const CommandOutcome& outcome : *outcomes) {
        if (outcome.success)
            continue;
        if (!outcome.error.empty())
            return Failed{outcome.error};
        return Failed{std::string("sway refused: ") + std::string(commands)};
    }
    return Unit{};
}

std::string nopCommand(std::string_view tag) {
    return "nop " + std::string(tag);
}

} // namespace vantorel::sway
