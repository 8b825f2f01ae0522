/*
 * Carries out a parsed Command through the ServerBackend and turns the outcome into a Response.
 * runCommand picks the handler by the type the variant holds, and each handler makes one backend
 * call. A query answers with JSON in out, a finished move or focus with no text, and a failed call
 * with the backend's message in err. Window ids and space indexes are passed on unchecked.
 */
#include "yabai/commands.h"

#include <nlohmann/json.hpp>

namespace vantorel::yabai_server {

namespace {

Response failure(const std::string& message) {
    return Response{kStatusFailed, {}, message + "\n"};
}

} // namespace

Response querySpaces(ServerBackend& backend) {
    const Result<std::vector<ServerSpace>, std::string> found = backend.spaces();
    if (!found)
        return failure(found.error());
    // ordered_json keeps the keys in the order they are written below, where plain json would sort
    // them by name.
    nlohmann::ordered_json spaces = nlohmann::ordered_json::array();
    for (const ServerSpace& s : found.value()) {
        nlohmann::ordered_json space = {
            {"id", s.id},
            {"uuid", ""},
            {"index", uint64_t{s.index}},
            {"label", s.label},
            {"type", "user"},
            {"display", s.display},
            {"has-focus", s.focused},
        };
        spaces.push_back(std::move(space));
    }
    // Space names come from other clients and need not be valid UTF-8.
    return Response{kStatusOK,
                    spaces.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n",
                    {}};
}

Response moveWindow(ServerBackend& backend, const MoveWindow& move) {
    const Status<std::string> moved = backend.moveWindow(move.window, move.spaceIndex);
    if (!moved)
        return failure(moved.error());
    return Response{};
}

Response focusWindow(ServerBackend& backend, const FocusWindow& focus) {
    const Status<std::string> done = backend.focusWindow(focus.window);
    return done ? Response{} : failure(done.error());
}

Response focusSpace(ServerBackend& backend, const FocusSpace& focus) {
    const Status<std::string> done = backend.focusSpace(focus.spaceIndex);
    return done ? Response{} : failure(done.error());
}

Response runCommand(ServerBackend& backend, const Command& command) {
    if (const auto* move = std::get_if<MoveWindow>(&command))
        return moveWindow(backend, *move);
    if (const auto* focus = std::get_if<FocusWindow>(&command))
        return focusWindow(backend, *focus);
    if (const auto* focus = std::get_if<FocusSpace>(&command))
        return focusSpace(backend, *focus);
    // QuerySpaces is what remains here. A new Command type needs its own branch above, or it is
    // answered with the list of Spaces.
    return querySpaces(backend);
}

} // namespace vantorel::yabai_server
