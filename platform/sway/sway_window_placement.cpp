/*
 * Floats one of this process's own windows and puts it at the pointer or in the centre, by reading
 * sway's tree and sending it commands. Both placements first find the view by pid and title, then
 * address it by container id. Placing at the pointer finishes within one call. Centring takes
 * repeated calls on the same object: one that finds the wrong size sends the resize and answers
 * notShown, and later ones count looks at the right size until they can answer placed.
 */
#include "platform/sway/sway_window_placement.h"

#include "common/log.h"
#include "common/rounding.h"
#include "platform/sway/sway_commands.h"

#include <algorithm>
#include <unistd.h>
#include <vector>

namespace vantorel::sway {

namespace {

// The criteria hold for commands joined by commas, as the callers join them; after a semicolon
// sway would fall back to the focused container.
std::string conCriteria(uint32_t id) {
    return "[con_id=" + std::to_string(id) + "] ";
}

// Looks at the right size before the placement counts as done.
constexpr int kSettledLooks = 5;

// Given the double itself, std::to_string would write six decimals, such as 640.000000.
std::string number(double value) {
    return std::to_string(roundToLong(value));
}

} // namespace

std::optional<NodeBox> nodeBox(const nlohmann::json& tree, uint32_t id) {
    std::optional<NodeBox> box;
    forEachNode(tree, [&](const nlohmann::json& node, const NodePlace&) {
        const auto nodeId = node.find("id");
        // Compared in 64 bits, so a larger id cannot be cut down to match.
        if (nodeId == node.end() || !nodeId->is_number_unsigned() || nodeId->get<uint64_t>() != id)
            return NodeWalk::descend;
        // A missing or non-numeric entry reads as 0 and a negative one is raised to 0, so an
        // absent window_rect reaches the fallback below.
        const auto number = [&](const char* rect, const char* key) {
            const auto r = node.find(rect);
            if (r == node.end() || !r->is_object())
                return 0.0;
            const auto v = r->find(key);
            return v != r->end() && v->is_number() ? std::max(0.0, v->get<double>()) : 0.0;
        };
        box = NodeBox{number("rect", "width"), number("rect", "height"),
                      number("deco_rect", "height"), number("window_rect", "width"),
                      number("window_rect", "height")};
        // One empty side replaces both, and the borders placeCentred derives then come out as 0.
        if (box->windowWidth <= 0 || box->windowHeight <= 0) {
            box->windowWidth = box->width;
            box->windowHeight = box->height;
        }
        return NodeWalk::stop;
    });
    return box;
}

// The result points into `tree.views`, so it is valid only as long as that tree. A view without a
// title never matches.
const View* ownView(const Tree& tree, pid_t pid, const std::string& title) {
    const View* found = nullptr;
    for (const View& v : tree.views) {
        if (v.pid != pid || !v.title || *v.title != title)
            continue;
        if (!found || v.focused)
            found = &v;
    }
    return found;
}

std::optional<Rect> workAreaAt(const Tree& tree, const nlohmann::json& workspaces, double x,
                               double y) {
    const Output* output = nullptr;
    for (const Output& o : tree.outputs)
        if (o.rect.contains(x, y))
            output = &o;
    // A point outside every output still gets an area; the result is empty only when the tree
    // lists no outputs.
    if (!output && !tree.outputs.empty())
        output = &tree.outputs.front();
    if (!output)
        return std::nullopt;
    if (workspaces.is_array())
        for (const nlohmann::json& ws : workspaces) {
            if (!ws.is_object() || ws.value("output", "") != output->name ||
                ws.value("visible", false) != true)
                continue;
            const auto rect = ws.find("rect");
            if (rect == ws.end() || !rect->is_object())
                break;
            const Rect area{rect->value("x", 0.0), rect->value("y", 0.0), rect->value("width", 0.0),
                            rect->value("height", 0.0)};
            // An empty or missing rect ends the search, and the output's full rect is used
            // instead.
            if (area.width > 0 && area.height > 0)
                return area;
            break;
        }
    return output->rect;
}

SwayWindowPlacement::SwayWindowPlacement(SwayConnection& conn) : conn_(conn), pid_(::getpid()) {}

WindowPlacement::Outcome SwayWindowPlacement::placeAtPointer(const std::string& title,
                                                             const Where& where) {
    std::optional<Tree> tree = conn_.tree();
    if (!tree)
        return Outcome::failed;
    const View* view = ownView(*tree, pid_, title);
    if (!view)
        return Outcome::notShown;
    // Copied out because reading the tree again below destroys the one `view` points into.
    const uint32_t id = view->id;
    // Centred on the pointer first: the frame then says where the pointer is.
    if (const Status<std::string> moved =
            runCommands(conn_, conCriteria(id) + "floating enable, move position mouse");
        !moved) {
        Log::general.error("picker: cannot float the picker: " + moved.error());
        return Outcome::failed;
    }
    // Read again for the frame the move has just given the window.
    tree = conn_.tree();
    const View* floated = tree ? tree->view(id) : nullptr;
    const auto workspaces = conn_.request(MessageType::getWorkspaces);
    if (!floated || !workspaces)
        return Outcome::failed;
    const Rect frame = floated->frame;
    const double pointerX = frame.x + frame.width / 2;
    const double pointerY = frame.y + frame.height / 2;
    const std::optional<Rect> area = workAreaAt(*tree, workspaces.value(), pointerX, pointerY);
    if (!area)
        return Outcome::failed;
    const auto [x, y] = where(
        static_cast<int>(roundToLong(frame.width)), static_cast<int>(roundToLong(frame.height)),
        static_cast<int>(roundToLong(pointerX)), static_cast<int>(roundToLong(pointerY)),
        PlacementRect{static_cast<int>(area->x), static_cast<int>(area->y),
                      static_cast<int>(area->width), static_cast<int>(area->height)});
    // With "absolute" the position counts from the origin of the whole output layout, not from the
    // workspace. If this fails, the window stays floating where the first command left it.
    if (const Status<std::string> placed =
            runCommands(conn_, conCriteria(id) + "move absolute position " + std::to_string(x) +
                                   " " + std::to_string(y) + ", focus");
        !placed) {
        Log::general.error("picker: cannot place the picker: " + placed.error());
        return Outcome::failed;
    }
    return Outcome::placed;
}

WindowPlacement::Outcome SwayWindowPlacement::placeCentred(const std::string& title, int width,
                                                           int height) {
    const std::optional<Tree> tree = conn_.tree();
    if (!tree)
        return Outcome::failed;
    const View* view = ownView(*tree, pid_, title);
    if (!view)
        return Outcome::notShown;
    const uint32_t id = view->id;
    // The window can vanish between the two requests. That, or a failure of this second one,
    // answers notShown, so the caller may ask again.
    const auto raw = conn_.request(MessageType::getTree);
    const std::optional<NodeBox> box = raw ? nodeBox(raw.value(), id) : std::nullopt;
    if (!box)
        return Outcome::notShown;
    // Done once sway has shown it so for a few looks in a row: a window that
    // has not answered its first configuration yet keeps its tiled size, and
    // a container just floated may get its title bar a moment later.
    // The window is sized, not its container: asked for the size it has, the
    // next show would ask for less by the borders each time.
    const bool sized = view->floating && box->windowWidth == width && box->windowHeight == height;
    // A wrong size sets the count to 0, and another container at the right size starts it at 1.
    // With the right size on every look, the fifth call answers placed.
    settledLooks_ = sized && settledId_ == id ? settledLooks_ + 1 : (sized ? 1 : 0);
    settledId_ = sized ? id : 0;
    if (settledLooks_ >= kSettledLooks) {
        Log::general.info("placement: " + title + " floats at " + number(width) + "x" +
                          number(height));
        return Outcome::placed;
    }
    // Right size but not yet settled: wait without sending another resize.
    if (sized)
        return Outcome::notShown;
    // sway sizes a floating container with its title bar and borders; the size
    // asked for is the window's. Borders of a container not yet floating are
    // those it will keep.
    const double borderWidth = std::max(0.0, box->width - box->windowWidth);
    const double borderHeight = std::max(0.0, box->height - box->windowHeight);
    // For an 800x600 window in an 804x604 box with a 25 high title bar, the borders are 4 and 4,
    // and sway is asked for 804 by 629.
    if (const Status<std::string> placed = runCommands(
            conn_, conCriteria(id) + "floating enable, resize set " + number(width + borderWidth) +
                       " " + number(height + borderHeight + box->titleBar) +
                       ", move position center, focus");
        !placed) {
        Log::general.error("grid: cannot place the Grid: " + placed.error());
        return Outcome::failed;
    }
    // An accepted command does not yet count as placed; later calls have to see the size in the
    // tree.
    return Outcome::notShown;
}

} // namespace vantorel::sway
