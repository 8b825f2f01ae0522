/*
 * Turns a sway mouse binding into a press callback. start() installs the binding if the
 * configuration leaves the combination free. Binding events then go to handleEvent(), which
 * compares their command with bindingCommand(), fetches the tree, finds the marked container and
 * calls the stored callback with a point and that container's id. bound_ ties the steps together:
 * while it is false, events are passed over and unbind() and bindAgain() do nothing.
 */
#include "platform/sway/sway_click_trigger.h"

#include "common/log.h"
#include "platform/sway/bindings.h"
#include "platform/sway/sway_commands.h"
#include "platform/sway/sway_key_grabs.h"
#include "platform/sway/tree.h"

#include <algorithm>
#include <vector>

namespace vantorel::sway {

namespace {

constexpr const char* kCombination = "Shift+Mod4+button1";
constexpr const char* kMark = "vantorel-title-click";
constexpr const char* kTag = "vantorel-title-click";

// Both the text bound in bindIfFree() and the text compared in handleEvent(), so one builder
// serves both: "mark --add vantorel-title-click, nop vantorel-title-click".
std::string bindingCommand() {
    return std::string("mark --add ") + kMark + ", " + nopCommand(kTag);
}

} // namespace

std::optional<uint32_t> markedContainer(const nlohmann::json& tree, const std::string& mark) {
    std::optional<uint32_t> found;
    forEachNode(tree, [&](const nlohmann::json& node, const NodePlace&) {
        const auto marks = node.find("marks");
        if (marks == node.end() || !marks->is_array() ||
            std::find(marks->begin(), marks->end(), mark) == marks->end())
            return NodeWalk::descend;
        // The range is checked before the cast, since 4294967296 would wrap to 0. A marked node
        // without a usable id still ends the walk, with nothing found.
        const auto id = node.find("id");
        if (id != node.end() && id->is_number_unsigned() && id->get<uint64_t>() <= UINT32_MAX)
            found = static_cast<uint32_t>(id->get<uint64_t>());
        return NodeWalk::stop;
    });
    return found;
}

bool SwayClickTrigger::bindIfFree() {
    const std::optional<bool> taken = configBinds(conn_, kCombination);
    // A configuration that cannot be read counts as taken, so a binding of the user's is not
    // replaced unseen.
    if (!taken || *taken)
        return false;
    const Status<std::string> bound =
        runCommands(conn_, std::string("bindsym --border --no-repeat ") + kCombination + " " +
                               sway::quoted(bindingCommand()));
    if (!bound) {
        Log::general.error("tap: sway refused the title-bar binding: " + bound.error());
        return false;
    }
    return true;
}

bool SwayClickTrigger::start(std::function<bool(const ModifiedClick&)> press) {
    // bindIfFree() comes last: a second start or an empty callback must not touch sway.
    if (bound_ || !press || !bindIfFree())
        return false;
    press_ = std::move(press);
    bound_ = true;
    return true;
}

void SwayClickTrigger::bindAgain() {
    if (!bound_)
        return;
    // The configuration is read anew, as the reload may have added the combination. press_ is
    // kept, so clicks reach the same callback.
    bound_ = bindIfFree();
    if (!bound_)
        Log::general.error("tap: after sway reloaded its configuration, the title-bar click "
                           "is bound there or cannot be bound, and stays the user's");
}

void SwayClickTrigger::explainRefusal() {
    Log::general.error("tap: sway's configuration binds shift+super+button 1 (or sway refused "
                       "the binding); free that binding in sway's configuration and start "
                       "Vantorel again");
}

void SwayClickTrigger::unbind() {
    if (!bound_)
        return;
    // Cleared before the request, so the trigger counts as unbound even if sway refuses.
    bound_ = false;
    if (const Status<std::string> gone =
            runCommands(conn_, std::string("unbindsym --border ") + kCombination);
        !gone)
        Log::general.error("tap: cannot unbind the title-bar click: " + gone.error());
}

bool SwayClickTrigger::handleEvent(const IpcEvent& event) {
    if (!bound_ || boundCommandOf(event) != bindingCommand())
        return false;
    const auto answer = conn_.request(MessageType::getTree);
    if (!answer)
        return true;
    const std::optional<uint32_t> id = markedContainer(answer.value(), kMark);
    if (!id)
        return true;
    // The mark has done its work; left on, it would move to the next click's window.
    (void)runCommands(conn_, "[con_id=" + std::to_string(*id) + "] unmark " + kMark);
    const std::optional<Tree> tree = readTree(answer.value());
    if (!tree || !tree->view(*id))
        return true; // a workspace's or a split's border, not a window
    // The point is halfway across the frame and one unit below its top: x 100, y 50 and width 800
    // give (500, 51).
    const View& view = *tree->view(*id);
    // The click never reached the window, nor will its release.
    press_({view.frame.x + view.frame.width / 2, view.frame.y + 1, *id});
    return true;
}

} // namespace vantorel::sway
