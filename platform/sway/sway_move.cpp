#include "platform/sway/sway_move.h"

#include <thread>

namespace vantorel::sway {

namespace {

using Kind = MoveFailure::Kind;

Failed<MoveFailure> failure(Kind kind, std::string message) {
    return Failed{MoveFailure{kind, std::move(message)}};
}

// A workspace name as a quoted command argument.
std::string quoted(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// Why `window` cannot be moved when the tree holds no such window: sway's own
// words for an id it does not know, found through a command that changes nothing
// (the id may name a container that is no window, which a move would carry off).
Failed<MoveFailure> notAWindow(SwayConnection& conn, uint32_t window) {
    const std::string id = std::to_string(window);
    auto answer = conn.request(MessageType::runCommand, "[con_id=" + id + "] nop");
    if (answer && answer->is_array() && !answer->empty()) {
        const nlohmann::json& result = answer.value()[0];
        if (result.is_object() && !result.value("success", true) && result.contains("error") &&
            result["error"].is_string())
            return failure(Kind::noSuchWindow, result["error"].get<std::string>());
    }
    return failure(Kind::noSuchWindow, "con_id " + id + " is not a window");
}

} // namespace

std::string moveCommand(uint32_t id, const std::string& workspace) {
    return "[con_id=" + std::to_string(id) + "] move container to workspace " + quoted(workspace);
}

Status<MoveFailure> moveWindowToSpaceIndex(SwayConnection& conn, uint32_t window, int64_t index,
                                           std::chrono::milliseconds verifyFor) {
    const std::optional<Tree> before = conn.tree();
    if (!before)
        return failure(Kind::noSway, "sway does not answer");
    if (index < 1 || static_cast<size_t>(index) > before->workspaces.size())
        return failure(Kind::noSuchSpace, "Space " + std::to_string(index) + " does not exist");
    const Workspace target = before->workspaces[static_cast<size_t>(index - 1)];
    if (!before->view(window))
        return notAWindow(conn, window);

    auto answer = conn.request(MessageType::runCommand, moveCommand(window, target.name));
    if (!answer)
        return failure(Kind::noSway, printed(answer.error()));
    if (!answer->is_array() || answer->empty())
        return failure(Kind::refused, "sway gave no result: " + answer->dump());
    for (const nlohmann::json& result : answer.value()) {
        if (result.is_object() && result.value("success", false))
            continue;
        std::string error =
            result.is_object() && result.contains("error") && result["error"].is_string()
                ? result["error"].get<std::string>()
                : result.dump();
        // The window went away between the look and the command.
        const Kind kind = error.find("No matching node") != std::string::npos ? Kind::noSuchWindow
                                                                              : Kind::refused;
        return failure(kind, std::move(error));
    }

    const auto deadline = std::chrono::steady_clock::now() + verifyFor;
    for (;;) {
        if (const std::optional<Tree> after = conn.tree()) {
            const View* v = after->view(window);
            if (!v)
                return failure(Kind::noSuchWindow,
                               "window " + std::to_string(window) + " went away during the move");
            for (uint64_t space : after->spacesOf(*v))
                if (space == target.id)
                    return Unit{};
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return failure(Kind::notApplied, "window " + std::to_string(window) +
                                                 " is not on workspace " + quoted(target.name));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace vantorel::sway
