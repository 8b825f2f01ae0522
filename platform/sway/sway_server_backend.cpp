#include "platform/sway/sway_server_backend.h"

#include "platform/sway/sway_move.h"

#include <algorithm>

namespace vantorel::sway {

namespace {

std::string noAnswer(const std::string&, const IpcError& error) {
    return "sway does not answer: " + error.detail;
}

} // namespace

std::vector<ServerSpace> serverSpaces(const std::vector<Workspace>& workspaces) {
    std::vector<std::string> outputs;
    std::vector<ServerSpace> spaces;
    spaces.reserve(workspaces.size());
    for (const Workspace& ws : workspaces) {
        auto at = std::find(outputs.begin(), outputs.end(), ws.output);
        if (at == outputs.end())
            at = outputs.insert(outputs.end(), ws.output);
        spaces.push_back(ServerSpace{
            .id = ws.id,
            .index = static_cast<uint32_t>(spaces.size() + 1),
            .label = ws.name,
            .display = static_cast<uint32_t>(at - outputs.begin() + 1),
            .focused = ws.focused,
        });
    }
    return spaces;
}

Result<std::unique_ptr<ServerBackend>, std::string>
SwayServerBackend::open(const std::string& socketPath, std::chrono::milliseconds settle) {
    auto events = IpcEventStream::subscribe(socketPath, {EventType::shutdown});
    if (!events)
        return Failed{noAnswer(socketPath, events.error())};
    return std::unique_ptr<ServerBackend>(
        std::make_unique<SwayServerBackend>(socketPath, std::move(events.value()), settle));
}

SwayServerBackend::SwayServerBackend(std::string socketPath, IpcEventStream events,
                                     std::chrono::milliseconds settle)
    : path_(std::move(socketPath)), conn_(path_), events_(std::move(events)), settle_(settle) {}

std::optional<std::string> SwayServerBackend::notReady() {
    auto version = conn_.request(MessageType::getVersion);
    if (!version)
        return noAnswer(path_, version.error());
    return std::nullopt;
}

std::optional<std::string> SwayServerBackend::drain() {
    auto events = events_.readAvailable();
    if (!events)
        return "lost the connection to sway: " + events.error().detail;
    for (const IpcEvent& event : events.value())
        if (event.is(EventType::shutdown))
            return std::string("sway is shutting down");
    return std::nullopt;
}

Result<std::vector<ServerSpace>, std::string> SwayServerBackend::spaces() {
    auto answer = conn_.request(MessageType::getWorkspaces);
    if (!answer)
        return Failed{noAnswer(path_, answer.error())};
    std::optional<std::vector<Workspace>> workspaces = readWorkspaces(answer.value());
    if (!workspaces)
        return Failed{"sway answered no workspace list: " +
                      answer->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
    return serverSpaces(*workspaces);
}

Status<std::string> SwayServerBackend::moveWindow(uint32_t window, uint32_t spaceIndex) {
    Status<MoveFailure> moved = moveWindowToSpaceIndex(conn_, window, spaceIndex, settle_);
    if (!moved)
        return Failed{moved.error().message};
    return Unit{};
}

} // namespace vantorel::sway
