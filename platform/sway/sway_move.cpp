/*
 * Moves one window to a workspace chosen by its ordinal and then confirms that it arrived.
 * moveWindowToSpaceIndex() first makes sure, through look(), that the id is a window, has
 * workspaceArgument() find a spelling for the workspace, sends the command, and polls look() until
 * the window shows there or time runs out. A failure at any stage comes back as a MoveFailure with
 * a kind to act on and a message to show.
 */
#include "platform/sway/sway_move.h"

#include "platform/sway/criteria_look.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <thread>

namespace vantorel::sway {

namespace {

using Kind = MoveFailure::Kind;

Failed<MoveFailure> failure(Kind kind, std::string message) {
    return Failed{MoveFailure{kind, std::move(message)}};
}

Failed<MoveFailure> notAWindow(uint32_t window) {
    return failure(Kind::noSuchWindow, "con_id " + std::to_string(window) + " is not a window");
}

// An answer as text; a string that is not UTF-8 must not make dump() throw.
std::string shown(const nlohmann::json& j) {
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

enum class Look { there, elsewhere, gone, container, noAnswer };

// Where `window` is now, against the workspace `target` (none: only whether
// it is a window). Through criteria where sway allows, else through the tree.
Look look(SwayConnection& conn, uint32_t window, const Workspace* target, std::string* error) {
    // With no target this list stays empty, and any view then counts as there.
    std::vector<Workspace> among;
    if (target)
        among.push_back(*target);
    if (const std::optional<CriteriaLook> seen = lookThroughCriteria(conn, window, among)) {
        switch (seen->kind) {
        case CriteriaLook::Kind::unknown:
            if (error)
                *error = seen->error;
            return Look::gone;
        case CriteriaLook::Kind::container:
            return Look::container;
        case CriteriaLook::Kind::view:
            return !target || !seen->on.empty() ? Look::there : Look::elsewhere;
        }
    }
    const std::optional<Tree> tree = conn.tree();
    if (!tree)
        return Look::noAnswer;
    // The tree is searched for views only, so here a split container comes back as gone, not as
    // container; the move reports both as no such window.
    const View* v = tree->view(window);
    if (!v)
        return Look::gone;
    if (!target)
        return Look::there;
    const std::vector<uint64_t> spaces = tree->spacesOf(*v);
    return std::find(spaces.begin(), spaces.end(), target->id) != spaces.end() ? Look::there
                                                                               : Look::elsewhere;
}

} // namespace

std::optional<std::string> workspaceArgument(const Workspace& target,
                                             const std::vector<Workspace>& all) {
    static const std::set<std::string> keywords = {
        "next",    "prev",           "next_on_output", "prev_on_output",
        "current", "back_and_forth", "number",         "--no-auto-back-and-forth"};
    std::string folded = target.name;
    for (char& c : folded)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const size_t lastOther = target.name.find_last_not_of('\\');
    const size_t trailingBackslashes =
        target.name.size() - (lastOther == std::string::npos ? 0 : lastOther + 1);
    // Double quotes are tried first, single ones when the name holds a double quote; a name with
    // both falls through to the number.
    if (!target.name.empty() && !keywords.contains(folded) && trailingBackslashes % 2 == 0)
        for (char quote : {'"', '\''})
            if (target.name.find(quote) == std::string::npos)
                return quote + target.name + quote;
    // `target` is expected to be in `all` itself, so a count of one means the number is its own;
    // if two workspaces share number 3, the result is nothing.
    if (target.num && std::count_if(all.begin(), all.end(),
                                    [&](const Workspace& w) { return w.num == target.num; }) == 1)
        return "number " + std::to_string(*target.num);
    return std::nullopt;
}

// `workspace` goes in as it stands, so it must already be quoted or in the number form: id 12 with
// "number 3" gives [con_id=12] move container to workspace number 3.
std::string moveCommand(uint32_t id, const std::string& workspace) {
    return "[con_id=" + std::to_string(id) + "] move container to workspace " + workspace;
}

Status<MoveFailure> moveWindowToSpaceIndex(SwayConnection& conn, uint32_t window, int64_t index,
                                           std::chrono::milliseconds verifyFor) {
    const std::optional<std::vector<Workspace>> workspaces = conn.workspaces();
    if (!workspaces)
        return failure(Kind::noSway, "sway does not answer");
    // Testing for less than 1 first means a negative index is not cast to an unsigned size.
    if (index < 1 || static_cast<size_t>(index) > workspaces->size())
        return failure(Kind::noSuchSpace, "Space " + std::to_string(index) + " does not exist");
    // A copy from this one listing: the looks after the move compare against its id, not the
    // ordinal, which may mean another workspace by then.
    const Workspace target = (*workspaces)[static_cast<size_t>(index - 1)];

    // An id that names no window is never moved: a split container would be
    // carried off with everything it holds.
    std::string unknown;
    switch (look(conn, window, nullptr, &unknown)) {
    case Look::noAnswer:
        return failure(Kind::noSway, "sway does not answer");
    case Look::gone:
        return failure(Kind::noSuchWindow,
                       unknown.empty() ? "con_id " + std::to_string(window) + " is not a window"
                                       : unknown);
    case Look::container:
        return notAWindow(window);
    case Look::there:
    case Look::elsewhere:
        break;
    }

    const std::optional<std::string> argument = workspaceArgument(target, *workspaces);
    if (!argument)
        return failure(Kind::refused,
                       "sway cannot be told the workspace \"" + target.name +
                           "\" in a command: its name holds both kinds of quotes "
                           "or ends in a backslash, and it has no number of its own");
    auto answer = conn.request(MessageType::runCommand, moveCommand(window, *argument));
    if (!answer)
        return failure(Kind::noSway, printed(answer.error()));
    const std::optional<std::vector<CommandOutcome>> outcomes = commandOutcomes(answer.value());
    if (!outcomes)
        return failure(Kind::refused, "sway gave no result: " + shown(answer.value()));
    // The first failed outcome decides. Its position is used on sway's raw answer too, to supply
    // the text when the outcome carries no error.
    for (size_t i = 0; i < outcomes->size(); ++i) {
        const CommandOutcome& outcome = (*outcomes)[i];
        if (outcome.success)
            continue;
        std::string error = outcome.error.empty() ? shown(answer.value()[i]) : outcome.error;
        // The window went away between the look and the command.
        const Kind kind = error.find("No matching node") != std::string::npos ? Kind::noSuchWindow
                                                                              : Kind::refused;
        return failure(kind, std::move(error));
    }

    // The clock starts once the command is answered. The window is looked at before the deadline
    // is tested, so even a bound of zero gets one look.
    const auto deadline = std::chrono::steady_clock::now() + verifyFor;
    for (;;) {
        switch (look(conn, window, &target, nullptr)) {
        case Look::there:
            return Unit{};
        case Look::gone:
        case Look::container:
            return failure(Kind::noSuchWindow,
                           "window " + std::to_string(window) + " went away during the move");
        // No answer counts as not yet here, so sway falling silent at this stage ends in
        // notApplied and not in noSway.
        case Look::elsewhere:
        case Look::noAnswer:
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return failure(Kind::notApplied, "window " + std::to_string(window) +
                                                 " is not on workspace \"" + target.name + "\"");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace vantorel::sway
