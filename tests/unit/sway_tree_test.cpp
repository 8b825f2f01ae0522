// sway's tree and workspace answers read into displays, Spaces and windows.

#include "platform/sway/tree.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <tuple>

using namespace vantorel::sway;
using json = nlohmann::json;

namespace {

json view(int id, int pid, const std::string& title, json extra = json::object()) {
    json v = {{"id", id},
              {"type", "con"},
              {"pid", pid},
              {"name", title},
              {"app_id", "foot"},
              {"focused", false},
              {"sticky", false},
              {"rect", {{"x", 10}, {"y", 40}, {"width", 300}, {"height", 200}}},
              {"deco_rect", {{"x", 0}, {"y", 0}, {"width", 300}, {"height", 25}}},
              {"nodes", json::array()},
              {"floating_nodes", json::array()},
              {"focus", json::array()}};
    v.update(extra);
    return v;
}

json workspace(int id, const std::string& name, json nodes, json floating, json focus) {
    return {{"id", id},       {"type", "workspace"},
            {"name", name},   {"num", std::atoi(name.c_str())},
            {"nodes", nodes}, {"floating_nodes", floating},
            {"focus", focus}};
}

// Two outputs (the second focused), ids that differ from positions, a nested split, a floating
// and a sticky floating view, an Xwayland dock, and one view in the scratchpad.
json sampleTree() {
    json split = {{"id", 30},
                  {"type", "con"},
                  {"layout", "splitv"},
                  {"nodes", {view(31, 501, "left top"), view(32, 502, "left bottom")}},
                  {"floating_nodes", json::array()},
                  {"focus", {32, 31}}};
    json left = {
        {"id", 2},
        {"type", "output"},
        {"name", "HEADLESS-1"},
        {"active", true},
        {"current_workspace", "2"},
        {"rect", {{"x", 0}, {"y", 0}, {"width", 1280}, {"height", 720}}},
        {"focus", {11, 10}},
        {"nodes",
         {workspace(10, "1", {split}, {view(33, 503, "floater", {{"type", "floating_con"}})},
                    {30, 33}),
          workspace(11, "2", json::array(),
                    {view(34, 504, "sticky", {{"type", "floating_con"}, {"sticky", true}})},
                    {34})}}};
    json right = {
        {"id", 3},
        {"type", "output"},
        {"name", "HEADLESS-2"},
        {"active", true},
        {"current_workspace", "9"},
        {"focus", {20}},
        {"nodes",
         {workspace(20, "9",
                    {view(41, 601, "focused", {{"focused", true}}),
                     view(42, 602, "dock",
                          {{"app_id", nullptr},
                           {"window_properties", {{"class", "Panel"}, {"window_type", "dock"}}}})},
                    json::array(), {41, 42})}}};
    json off = {{"id", 4},
                {"type", "output"},
                {"name", "HEADLESS-3"},
                {"active", false},
                {"nodes", json::array()}};
    json scratch = {{"id", 2147483647},
                    {"type", "output"},
                    {"name", "__i3"},
                    {"nodes",
                     {workspace(2147483646, "__i3_scratch", json::array(),
                                {view(50, 701, "stashed", {{"type", "floating_con"}})}, {50})}}};
    return {{"id", 1},
            {"type", "root"},
            {"name", "root"},
            {"focus", {3, 2}},
            {"nodes", {scratch, left, right, off}}};
}

std::vector<uint32_t> ids(const Tree& t) {
    std::vector<uint32_t> out;
    for (const View& v : t.views)
        out.push_back(v.id);
    return out;
}

} // namespace

TEST(SwayTreeTest, ReadsDisplaysSpacesAndWindows) {
    const std::optional<Tree> tree = readTree(sampleTree());
    ASSERT_TRUE(tree);

    // Active outputs in sway's order, no scratchpad output; their workspaces in order.
    ASSERT_EQ(tree->outputs.size(), 2u);
    EXPECT_EQ(tree->outputs[0].name, "HEADLESS-1");
    EXPECT_EQ(tree->outputs[0].workspaces, (std::vector<uint64_t>{10, 11}));
    EXPECT_EQ(tree->outputs[0].current, 11u);
    EXPECT_EQ(tree->outputs[1].name, "HEADLESS-2");
    EXPECT_EQ(tree->outputs[1].workspaces, (std::vector<uint64_t>{20}));
    EXPECT_EQ(tree->focusedWorkspace, 20u);
    EXPECT_EQ(tree->focusedView, 41u);
    ASSERT_EQ(tree->workspaces.size(), 3u);
    EXPECT_TRUE(tree->workspace(20)->focused);
    EXPECT_TRUE(tree->workspace(11)->visible);
    EXPECT_FALSE(tree->workspace(10)->visible);

    // Front-most first: the focused output, then by focus history, floating before tiled;
    // the scratchpad last.
    EXPECT_EQ(ids(*tree), (std::vector<uint32_t>{41, 42, 34, 33, 32, 31, 50}));

    const View& nested = *tree->view(31);
    EXPECT_EQ(nested.pid, 501);
    EXPECT_EQ(nested.title, "left top");
    EXPECT_EQ(nested.frame, (vantorel::Rect{10, 15, 300, 225})); // title bar included
    EXPECT_EQ(tree->spacesOf(nested), (std::vector<uint64_t>{10}));
    EXPECT_FALSE(nested.floating);

    EXPECT_TRUE(tree->view(33)->floating);
    // A sticky floating view is on every workspace of its output.
    EXPECT_EQ(tree->spacesOf(*tree->view(34)), (std::vector<uint64_t>{10, 11}));
    EXPECT_TRUE(tree->spacesOf(*tree->view(50)).empty());
    EXPECT_EQ(tree->view(42)->xClass, "Panel");
    EXPECT_EQ(tree->view(42)->windowType, "dock");

    // Only views on shown workspaces are under the pointer, floating ones first.
    // (The sample's outputs overlap: the floating sticky view lies above the tiled one.)
    EXPECT_EQ(tree->viewAt(20, 20)->id, 34u);
    EXPECT_EQ(tree->viewAt(10, 600), nullptr); // below the floating view, on no shown tiled one

    EXPECT_EQ(tree->viewAt(5000, 5000), nullptr);
}

TEST(SwayTreeTest, AnythingNotShapedLikeSwaysAnswerGivesNothingOrIsSkipped) {
    for (const char* text : {"[]", "null", "42", R"({"type":"output"})"})
        EXPECT_FALSE(readTree(json::parse(text))) << text;
    EXPECT_FALSE(readWorkspaces(json::parse("{}")));

    json t = sampleTree();
    t["nodes"][1]["nodes"][0]["nodes"][0]["nodes"][0]["pid"] = "501"; // not a number: no view
    t["nodes"][1]["nodes"][1]["id"] = "eleven";                       // no id: no Space
    t["nodes"][2]["nodes"] = "none";                                  // no list: no Spaces
    t["nodes"][1]["focus"] = {{{"x", 1}}};                            // focus of another kind
    const std::optional<Tree> tree = readTree(t);
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->view(31), nullptr);
    EXPECT_EQ(tree->outputs[0].workspaces, (std::vector<uint64_t>{10}));
    EXPECT_TRUE(tree->outputs[1].workspaces.empty());
    EXPECT_EQ(tree->view(34), nullptr); // its workspace is gone, so is it

    // A tree nested far deeper than sway's is refused rather than walked.
    json deep = view(99, 1, "deep");
    deep.erase("pid");
    for (int i = 0; i < 500; ++i)
        deep = json{{"id", 100 + i}, {"type", "con"}, {"nodes", {deep}}};
    json root = sampleTree();
    root["nodes"][1]["nodes"][0]["nodes"].push_back(deep);
    EXPECT_FALSE(readTree(root));
}

TEST(SwayTreeTest, ForEachNodeVisitsFrontMostFirstAndGoesWhereTold) {
    json ws = sampleTree()["nodes"][1]["nodes"][0]; // workspace "1"
    ws["floating_nodes"][0]["nodes"] = {view(35, 505, "inside the floater"), "no node"};
    const auto walked = [&](const json& root, const std::function<NodeWalk(int id)>& what) {
        std::vector<std::tuple<int, int, bool>> seen; // id, depth, floating
        forEachNode(root, [&](const json& node, const NodePlace& place) {
            seen.emplace_back(node.value("id", -1), place.depth, place.floating);
            return what(node.value("id", -1));
        });
        return seen;
    };
    using Seen = std::vector<std::tuple<int, int, bool>>;
    // Floating first, then the split, its children in focus order; below a floater is floating.
    EXPECT_EQ(walked(ws, [](int) { return NodeWalk::descend; }), (Seen{{10, 0, false},
                                                                       {33, 1, true},
                                                                       {35, 2, true},
                                                                       {30, 1, false},
                                                                       {32, 2, false},
                                                                       {31, 2, false}}));
    EXPECT_EQ(
        walked(ws, [](int id) { return id == 33 ? NodeWalk::skipChildren : NodeWalk::descend; }),
        (Seen{{10, 0, false}, {33, 1, true}, {30, 1, false}, {32, 2, false}, {31, 2, false}}));
    EXPECT_EQ(walked(ws, [](int id) { return id == 35 ? NodeWalk::stop : NodeWalk::descend; }),
              (Seen{{10, 0, false}, {33, 1, true}, {35, 2, true}}));
    EXPECT_TRUE(walked(json::array({ws}), [](int) { return NodeWalk::descend; }).empty());

    // Far deeper than any stack would take by recursion.
    constexpr int kDepth = 200000;
    json deep = json::object();
    json* at = &deep;
    for (int i = 0; i < kDepth; ++i) {
        (*at)["nodes"] = json::array({json::object()});
        at = &(*at)["nodes"][0];
    }
    int deepest = 0, visited = 0;
    forEachNode(deep, [&](const json&, const NodePlace& place) {
        deepest = std::max(deepest, place.depth);
        ++visited;
        return NodeWalk::descend;
    });
    EXPECT_EQ(deepest, kDepth);
    EXPECT_EQ(visited, kDepth + 1);
}

TEST(SwayTreeTest, ReadsWorkspaces) {
    const json list = json::parse(R"([
        {"id": 7, "name": "1", "num": 1, "output": "HEADLESS-1", "visible": true, "focused": false},
        {"id": 12, "name": "mail", "num": -1, "output": "HEADLESS-1", "visible": false},
        {"name": "no id"},
        {"id": 9, "name": "3", "num": 3, "output": "HEADLESS-2", "visible": true, "focused": true}
    ])");
    const auto ws = readWorkspaces(list);
    ASSERT_TRUE(ws);
    ASSERT_EQ(ws->size(), 3u);
    EXPECT_EQ(ws->at(0).id, 7u);
    EXPECT_TRUE(ws->at(0).visible);
    EXPECT_FALSE(ws->at(1).num);
    EXPECT_EQ(ws->at(1).name, "mail");
    EXPECT_TRUE(ws->at(2).focused);
    EXPECT_EQ(ws->at(2).output, "HEADLESS-2");
}
