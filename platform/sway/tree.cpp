/*
 * Reads sway's JSON answers into outputs, workspaces and views, and answers lookups on the result.
 * readTree goes over the tree twice: first in list order to collect outputs and workspaces, then
 * in focus order, where a Walker appends the views it meets through forEachNode. The second pass
 * depends on the first, because it skips outputs and workspaces the Tree does not hold yet. The
 * small readers at the top turn a missing or mistyped member into an empty, zero or false value.
 * Which workspace has the focus is known only after the second pass, so those flags are set last.
 */
#include "platform/sway/tree.h"

#include <algorithm>

namespace vantorel::sway {

namespace {

using json = nlohmann::json;

// sway's tree is a handful of levels deep; anything deeper is not sway's.
constexpr int kMaxDepth = 128;
// The output that holds sway's scratchpad. readTree keeps its views but lists neither the output
// nor its workspace.
constexpr std::string_view kScratchpadOutput = "__i3";

// The result points into `j`, so it is valid only while that value lives unchanged. A member that
// is present but JSON null gives a non-null pointer; the typed readers below then reject it by its
// kind.
const json* member(const json& j, const char* key) {
    if (!j.is_object())
        return nullptr;
    auto it = j.find(key);
    return it == j.end() ? nullptr : &*it;
}

std::string stringAt(const json& j, const char* key) {
    const json* v = member(j, key);
    return v && v->is_string() ? v->get<std::string>() : std::string();
}

std::optional<std::string> optionalStringAt(const json& j, const char* key) {
    const json* v = member(j, key);
    if (!v || !v->is_string())
        return std::nullopt;
    return v->get<std::string>();
}

bool boolAt(const json& j, const char* key) {
    const json* v = member(j, key);
    return v && v->is_boolean() && v->get<bool>();
}

std::optional<int64_t> intAt(const json& j, const char* key) {
    const json* v = member(j, key);
    if (!v || !(v->is_number_integer() || v->is_number_unsigned()))
        return std::nullopt;
    // An unsigned value above INT64_MAX wraps to a negative one, 2^64-1 to -1 for example, which
    // idAt then refuses.
    return v->is_number_unsigned() ? static_cast<int64_t>(v->get<uint64_t>()) : v->get<int64_t>();
}

std::optional<uint64_t> idAt(const json& j, const char* key) {
    const std::optional<int64_t> v = intAt(j, key);
    if (!v || *v < 0)
        return std::nullopt;
    return static_cast<uint64_t>(*v);
}

double numberAt(const json& j, const char* key) {
    const json* v = member(j, key);
    return v && v->is_number() ? v->get<double>() : 0.0;
}

Rect rectAt(const json& j, const char* key) {
    const json* r = member(j, key);
    if (!r || !r->is_object())
        return {};
    return {numberAt(*r, "x"), numberAt(*r, "y"), numberAt(*r, "width"), numberAt(*r, "height")};
}

// Returns a reference so that callers can keep pointers to the elements. The empty array is static
// for the same reason: it must outlive the call.
const json& children(const json& node, const char* key) {
    static const json none = json::array();
    const json* v = member(node, key);
    return v && v->is_array() ? *v : none;
}

struct Child {
    const json* node;
    bool floating; // from "floating_nodes"
};

// A node's children, floating ones first, each group in focus order (the
// ids in "focus", most recent first), the rest in tree order.
std::vector<Child> byFocus(const json& node) {
    std::vector<uint64_t> focus;
    for (const json& id : children(node, "focus"))
        if (id.is_number_integer() || id.is_number_unsigned())
            focus.push_back(id.get<uint64_t>());
    // A child's place in "focus". One without an id, or not listed there, gets focus.size() and so
    // sorts behind the listed ones. With focus [7, 5] and children 4, 5, 7 the ranks are 2, 1, 0,
    // which gives the order 7, 5, 4.
    auto rank = [&](const json* child) {
        const std::optional<uint64_t> id = idAt(*child, "id");
        const auto it = id ? std::find(focus.begin(), focus.end(), *id) : focus.end();
        return static_cast<size_t>(it - focus.begin());
    };
    std::vector<Child> out;
    for (const char* key : {"floating_nodes", "nodes"}) {
        const bool floating = key == std::string_view("floating_nodes");
        // Only the part added in this round is sorted, so tiled children cannot move ahead of the
        // floating ones already in place.
        const auto first = static_cast<std::ptrdiff_t>(out.size());
        for (const json& child : children(node, key))
            if (child.is_object())
                out.push_back({&child, floating});
        // The sort has to be stable: unlisted children share one rank and must keep their tree
        // order.
        std::stable_sort(out.begin() + first, out.end(), [&](const Child& a, const Child& b) {
            return rank(a.node) < rank(b.node);
        });
    }
    return out;
}

Workspace workspaceFrom(const json& node, const std::string& output) {
    Workspace w;
    // An id of 0 stands for a missing one here, so both callers test idAt themselves and drop such
    // nodes.
    w.id = idAt(node, "id").value_or(0);
    w.name = stringAt(node, "name");
    w.num = intAt(node, "num");
    if (w.num && *w.num < 0)
        w.num.reset(); // sway's -1: a workspace named without a number
    // readTree passes the name of the output it is in; readWorkspaces passes an empty one, and the
    // node's own "output" member is used.
    w.output = output.empty() ? stringAt(node, "output") : output;
    w.visible = boolAt(node, "visible");
    w.focused = boolAt(node, "focused");
    return w;
}

// Carries the state of the second pass. readTree sets `output` and `workspace` before each walk,
// and addView stamps them on the views found. `failed` is not reset between walks, so one tree
// that is too deep spoils the whole answer.
struct Walker {
    Tree& tree;
    std::string output;
    std::optional<uint64_t> workspace;
    bool failed = false;

    // The views of the workspace node `ws`, on `workspace` (none in the scratchpad).
    void walk(const json& ws, int depth) {
        forEachNode(ws, [&](const json& node, const NodePlace& place) {
            // place.depth counts from the workspace, `depth` from the root to it. With `depth` 2,
            // a node 126 levels below the workspace is still accepted and one at 127 fails.
            if (depth + place.depth > kMaxDepth) {
                failed = true;
                return NodeWalk::stop;
            }
            const std::optional<int64_t> pid = intAt(node, "pid");
            const std::string type = stringAt(node, "type");
            // A process id tells a view from a container that merely groups others. Views are not
            // descended into.
            if (pid && *pid > 0 && (type == "con" || type == "floating_con")) {
                addView(node, static_cast<int32_t>(*pid), place.floating);
                return NodeWalk::skipChildren;
            }
            // When the workspace node itself has the focus, no view reports it, so it is recorded
            // here.
            if (boolAt(node, "focused") && type == "workspace")
                tree.focusedWorkspace = workspace;
            return NodeWalk::descend;
        });
    }

    void addView(const json& node, int32_t pid, bool floating) {
        const std::optional<uint64_t> id = idAt(node, "id");
        // View ids have 32 bits. A larger id is dropped rather than cut, since a cut one could
        // equal another view's.
        if (!id || *id > UINT32_MAX)
            return;
        View v;
        v.id = static_cast<uint32_t>(*id);
        v.pid = pid;
        v.appId = stringAt(node, "app_id");
        if (const json* props = member(node, "window_properties")) {
            v.xClass = stringAt(*props, "class");
            v.windowType = stringAt(*props, "window_type");
        }
        if (v.windowType.empty())
            v.windowType = stringAt(node, "window_type");
        v.title = optionalStringAt(node, "name");
        const Rect rect = rectAt(node, "rect");
        const double deco = std::max(0.0, rectAt(node, "deco_rect").height);
        // The title bar lies above "rect", so the frame grows upwards: y 30 and height 570 with a
        // bar of 30 become y 0 and height 600.
        v.frame = {rect.x, rect.y - deco, rect.width, rect.height + deco};
        const Rect own = rectAt(node, "geometry");
        v.ownWidth = std::max(0.0, own.width);
        v.ownHeight = std::max(0.0, own.height);
        // The place covers views nested in a floating container, whose own type may be plain
        // "con".
        v.floating = floating || stringAt(node, "type") == "floating_con";
        v.sticky = boolAt(node, "sticky");
        v.focused = boolAt(node, "focused");
        v.workspace = workspace;
        v.output = output;
        // A focused scratchpad view empties focusedWorkspace, as `workspace` is then unset.
        if (v.focused) {
            tree.focusedView = v.id;
            tree.focusedWorkspace = workspace;
        }
        tree.views.push_back(std::move(v));
    }
};

} // namespace

void forEachNode(const json& root,
                 const std::function<NodeWalk(const json& node, const NodePlace& place)>& visit) {
    if (!root.is_object())
        return;
    // Holds pointers into `root`, so `visit` must not change the document during the walk.
    std::vector<std::pair<const json*, NodePlace>> stack{{&root, NodePlace{}}};
    while (!stack.empty()) {
        // A copy, because the pop and the later pushes would invalidate a reference into the
        // stack.
        const auto [node, place] = stack.back();
        stack.pop_back();
        switch (visit(*node, place)) {
        case NodeWalk::stop:
            return;
        case NodeWalk::skipChildren:
            continue;
        case NodeWalk::descend:
            break;
        }
        // Pushed last first, so that the front-most is visited next.
        const std::vector<Child> below = byFocus(*node);
        for (auto child = below.rbegin(); child != below.rend(); ++child)
            stack.push_back(
                {child->node, NodePlace{place.depth + 1, place.floating || child->floating}});
    }
}

// The pointer is into `views` and is lost when that vector changes or the Tree goes away. The
// other lookups work the same way.
const View* Tree::view(uint32_t id) const {
    for (const View& v : views)
        if (v.id == id)
            return &v;
    return nullptr;
}

const Workspace* Tree::workspace(uint64_t id) const {
    for (const Workspace& w : workspaces)
        if (w.id == id)
            return &w;
    return nullptr;
}

const Output* Tree::output(const std::string& name) const {
    for (const Output& o : outputs)
        if (o.name == name)
            return &o;
    return nullptr;
}

std::vector<uint64_t> Tree::spacesOf(const View& v) const {
    if (!v.workspace)
        return {};
    // If the output is not listed, its workspaces are unknown and the view counts only for its
    // own.
    if (v.sticky && v.floating)
        if (const Output* o = output(v.output))
            return o->workspaces;
    return {*v.workspace};
}

const View* Tree::viewAt(double x, double y) const {
    // Two passes are needed because views are stored workspace by workspace, so a floating view of
    // one can follow tiled views of another. Within a pass the first hit is the front-most.
    for (bool floatingPass : {true, false})
        for (const View& v : views) {
            if (v.floating != floatingPass || !v.workspace)
                continue;
            const Workspace* w = workspace(*v.workspace);
            if (w && w->visible && v.frame.contains(x, y))
                return &v;
        }
    return nullptr;
}

std::optional<Tree> readTree(const json& root) {
    if (!root.is_object() || stringAt(root, "type") != "root")
        return std::nullopt;
    Tree tree;
    // Outputs and workspaces in sway's order; views below them by focus.
    for (const json& outputNode : children(root, "nodes")) {
        if (stringAt(outputNode, "type") != "output")
            continue;
        const std::string name = stringAt(outputNode, "name");
        const bool scratchpad = name == kScratchpadOutput;
        const json* active = member(outputNode, "active");
        // Without a boolean "active" the output counts as active. The scratchpad is exempt from
        // the test but adds nothing in this pass.
        if (!scratchpad && active && active->is_boolean() && !active->get<bool>())
            continue;
        Output out{name, rectAt(outputNode, "rect"), {}, std::nullopt};
        const std::string current = stringAt(outputNode, "current_workspace");
        for (const json& wsNode : children(outputNode, "nodes")) {
            if (stringAt(wsNode, "type") != "workspace" || scratchpad)
                continue;
            Workspace w = workspaceFrom(wsNode, name);
            if (!idAt(wsNode, "id"))
                continue;
            // Replaces what workspaceFrom read: the output names the workspace it shows. With
            // current "2", of "1" and "2" only the second is visible. The empty test keeps an
            // unnamed workspace from matching a missing name.
            w.visible = !current.empty() && w.name == current;
            out.workspaces.push_back(w.id);
            if (w.visible)
                out.current = w.id;
            tree.workspaces.push_back(std::move(w));
        }
        if (!scratchpad)
            tree.outputs.push_back(std::move(out));
    }

    Walker walker{tree, {}, std::nullopt};
    for (const Child& outputChild : byFocus(root)) {
        const json* outputNode = outputChild.node;
        if (stringAt(*outputNode, "type") != "output")
            continue;
        const std::string name = stringAt(*outputNode, "name");
        if (name != kScratchpadOutput && !tree.output(name))
            continue; // inactive
        walker.output = name;
        for (const Child& wsChild : byFocus(*outputNode)) {
            const json* wsNode = wsChild.node;
            if (stringAt(*wsNode, "type") != "workspace")
                continue;
            // The scratchpad's views lie on no Space.
            walker.workspace = name == kScratchpadOutput ? std::nullopt : idAt(*wsNode, "id");
            // The scratchpad's workspace was not listed in the first pass, so only other outputs
            // are held to that test.
            if (name != kScratchpadOutput &&
                (!walker.workspace || !tree.workspace(*walker.workspace)))
                continue;
            // The root is at depth 0, an output at 1, a workspace at 2.
            walker.walk(*wsNode, 2);
        }
    }
    if (walker.failed)
        return std::nullopt;
    // An unset focusedWorkspace equals no id, so then no workspace is marked.
    for (Workspace& w : tree.workspaces)
        w.focused = tree.focusedWorkspace == w.id;
    return tree;
}

// An entry without an id or a name is left out and the rest are kept; only an answer that is not a
// list fails as a whole.
std::optional<std::vector<Workspace>> readWorkspaces(const json& list) {
    if (!list.is_array())
        return std::nullopt;
    std::vector<Workspace> out;
    for (const json& node : list) {
        if (!idAt(node, "id") || stringAt(node, "name").empty())
            continue;
        out.push_back(workspaceFrom(node, {}));
    }
    return out;
}

} // namespace vantorel::sway
