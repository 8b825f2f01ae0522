/*
 * Serves requests about spaces and windows by asking sway over a request connection, while an
 * event stream subscribed to shutdown tells when sway ends. Callers name a space by its place in
 * sway's workspace list, counted from 1, and a fresh list is fetched to resolve that number. The
 * focus calls send a command and poll through runUntil() until sway's state shows the result;
 * moves hand the same time limit, settle_, to moveWindowToSpaceIndex().
 */
#include "platform/sway/sway_server_backend.h"

#include "platform/sway/bindings.h"
#include "platform/sway/sway_move.h"

#include <algorithm>
#include <thread>

namespace vantorel::sway {

namespace {

std::string noAnswer(const std::string&, const IpcError& error) {
    return "sway does not answer: " + error.detail;
}

} // namespace

// Outputs are numbered by first appearance: workspaces on outputs A, A, B get index 1, 2, 3 and
// display 1, 1, 2. The index runs on across outputs and does not restart.
std::vector<ServerSpace> serverSpaces(const std::vector<Workspace>& workspaces) {
    std::vector<std::string> outputs;
    std::vector<ServerSpace> spaces;
    spaces.reserve(workspaces.size());
    for (const Workspace& ws : workspaces) {
        auto at = std::find(outputs.begin(), outputs.end(), ws.output);
        // Inserting may move the vector's storage, so `at` takes the iterator that insert()
        // returns.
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

// conn_ is built from path_, and members are initialised in the order they are declared, so path_
// must be declared before conn_.
SwayServerBackend::SwayServerBackend(std::string socketPath, IpcEventStream events,
                                     std::chrono::milliseconds settle)
    : path_(std::move(socketPath)), conn_(path_), events_(std::move(events)), settle_(settle) {}

std::optional<std::string> SwayServerBackend::notReady() {
    auto version = conn_.request(MessageType::getVersion);
    if (!version)
        return noAnswer(path_, version.error());
    return std::nullopt;
}

// A returned text means the session is over, because the event connection failed or sway announced
// its shutdown; nothing means carry on. Other events are read and dropped.
std::optional<std::string> SwayServerBackend::drain() {
    auto events = events_.readAvailable();
    if (!events)
        return "lost the connection to sway: " + events.error().detail;
    for (const IpcEvent& event : events.value())
        if (event.is(EventType::shutdown))
            return std::string("sway is shutting down");
    return std::nullopt;
}

// Sends the request itself, so a missing answer and one that is no workspace list give different
// errors.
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

// Only the message is passed on; the kind of failure is dropped here.
Status<std::string> SwayServerBackend::moveWindow(uint32_t window, uint32_t spaceIndex) {
    Status<MoveFailure> moved = moveWindowToSpaceIndex(conn_, window, spaceIndex, settle_);
    if (!moved)
        return Failed{moved.error().message};
    return Unit{};
}

// `done` runs at least once after the command succeeded, so a state that already holds returns
// without sleeping. The limit is tested only between calls of `done`, which ask sway themselves,
// so a slow answer can outlast settle_.
Status<std::string> SwayServerBackend::runUntil(const std::string& command,
                                                const std::function<bool()>& done,
                                                const std::string& notShown) {
    auto answer = conn_.request(MessageType::runCommand, command);
    if (!answer)
        return Failed{printed(answer.error())};
    const std::optional<std::vector<CommandOutcome>> outcomes = commandOutcomes(answer.value());
    if (!outcomes)
        return Failed{"sway gave no result: " + answer->dump()};
    for (const CommandOutcome& outcome : *outcomes)
        if (!outcome.success)
            return Failed{outcome.error.empty() ? answer->dump() : outcome.error};
    const auto deadline = std::chrono::steady_clock::now() + settle_;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return Failed{notShown};
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return Unit{};
}

Status<std::string> SwayServerBackend::focusSpace(uint32_t spaceIndex) {
    const std::optional<std::vector<Workspace>> workspaces = conn_.workspaces();
    if (!workspaces)
        return Failed{std::string("sway does not answer")};
    if (spaceIndex < 1 || spaceIndex > workspaces->size())
        return Failed{"could not locate space with index " + std::to_string(spaceIndex)};
    // A copy, so the check below follows the id of the workspace picked here even if the order
    // changes while waiting.
    const Workspace target = (*workspaces)[spaceIndex - 1];
    return runUntil(
        "workspace " + sway::quoted(target.name),
        [&] {
            // A listing that fails counts as not yet, and polling goes on until the limit.
            const std::optional<std::vector<Workspace>> now = conn_.workspaces();
            return now && std::any_of(now->begin(), now->end(), [&](const Workspace& ws) {
                       return ws.id == target.id && ws.focused;
                   });
        },
        "sway did not show workspace " + sway::quoted(target.name));
}

Status<std::string> SwayServerBackend::focusWindow(uint32_t window) {
    const std::optional<Tree> tree = conn_.tree();
    if (!tree)
        return Failed{std::string("sway does not answer")};
    // Only a window: focusing a split container would focus all it holds.
    if (!tree->view(window))
        return Failed{"could not locate the window with id " + std::to_string(window)};
    return runUntil(
        "[con_id=" + std::to_string(window) + "] focus",
        [&] {
            // Reads the tree anew on each poll, since the one fetched above shows the focus from
            // before the command.
            const std::optional<Tree> now = conn_.tree();
            return now && now->focusedView == window;
        },
        "sway did not focus window " + std::to_string(window));
}

} // namespace vantorel::sway
