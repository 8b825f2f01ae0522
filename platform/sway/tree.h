#pragma once
// sway's answers read into plain values: the workspaces (GET_WORKSPACES) and
// the whole layout tree (GET_TREE). The readers are pure and accept anything:
// members of another kind than expected count as absent, and an answer that
// is not shaped like sway's gives nothing.

#include "spaces/window_system.h"

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::sway {

struct Workspace {
    uint64_t id = 0; // sway's node id: stable while the workspace exists
    std::string name;
    std::optional<int64_t> num;
    std::string output;
    bool visible = false; // shown on its output
    bool focused = false; // shown on the focused output
};

struct Output {
    std::string name; // such as "HEADLESS-1"
    Rect rect;
    std::vector<uint64_t> workspaces; // in sway's order
    std::optional<uint64_t> current;  // the workspace it shows
};

struct View {
    uint32_t id = 0; // con_id
    int32_t pid = 0;
    std::string appId;                // Wayland clients
    std::string xClass;               // Xwayland clients: window_properties.class
    std::string windowType;           // Xwayland clients: "normal", "dialog", "dock"...
    std::optional<std::string> title; // sway's "name"; null for some clients
    Rect frame;                       // title bar included
    // The size the window asked for ("geometry": its natural size), whatever
    // size tiling gave it; 0 by 0 where sway does not tell it.
    double ownWidth = 0, ownHeight = 0;
    bool floating = false;
    bool sticky = false;
    bool focused = false;
    std::optional<uint64_t> workspace; // none: in the scratchpad
    std::string output;
};

// The displays, Spaces and windows of one GET_TREE answer.
struct Tree {
    std::vector<Output> outputs;       // active outputs, in sway's order; no scratchpad output
    std::vector<Workspace> workspaces; // in sway's order, output by output
    std::vector<View> views;           // front-most first (see readTree)
    std::optional<uint32_t> focusedView;
    std::optional<uint64_t> focusedWorkspace;

    const View* view(uint32_t id) const;
    const Workspace* workspace(uint64_t id) const;
    const Output* output(const std::string& name) const;
    // The Spaces a view lies on: its workspace; a sticky floating view every
    // workspace of its output (sway shows it on each); a scratchpad view none.
    std::vector<uint64_t> spacesOf(const View& view) const;
    // The view whose frame holds the point on a shown workspace: floating
    // views first, then tiled ones; null when none.
    const View* viewAt(double x, double y) const;
};

// Where a walk found a node, from the node it started at.
struct NodePlace {
    int depth = 0;         // 0: the node the walk started at
    bool floating = false; // it or a container above it is on a "floating_nodes" list
};

// What a walk does after visiting a node.
enum class NodeWalk { descend, skipChildren, stop };

// Visits `root` and the nodes below it through "nodes" and "floating_nodes",
// each node before its children, and the children front-most first: the
// floating ones first, each list in sway's focus order ("focus", most recent
// first), the rest in the list's order. Members that are not objects are no
// nodes. Iterative, so that a deep answer cannot exhaust the stack.
void forEachNode(
    const nlohmann::json& root,
    const std::function<NodeWalk(const nlohmann::json& node, const NodePlace& place)>& visit);

// GET_TREE. Views are ordered by sway's focus history: of each container the
// children focused most recently first, floating views before tiled ones.
std::optional<Tree> readTree(const nlohmann::json& tree);

// GET_WORKSPACES; nothing when the answer is not a list.
std::optional<std::vector<Workspace>> readWorkspaces(const nlohmann::json& workspaces);

} // namespace vantorel::sway
