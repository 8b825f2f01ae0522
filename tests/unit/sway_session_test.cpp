// The application's side of sway, in its pure parts: which events are our
// presses, which container a title-bar click marked, which window is ours
// and where the pointer's work area is.

#include "platform/sway/sway_click_trigger.h"
#include "platform/sway/sway_key_grabs.h"
#include "platform/sway/sway_window_placement.h"
#include "platform/sway/tree.h"

#include <gtest/gtest.h>

namespace vantorel::sway {
namespace {

using nlohmann::json;

// Feeds hand-written sway JSON to the functions that interpret it, so no compositor or connection
// is needed. The binding and modifier tests stand alone, while the last two share kTree, a
// constant layout of two outputs. There are two ways into that layout: markedContainer and nodeBox
// read the raw JSON, whereas ownView and workAreaAt take the Tree that readTree makes of it. A
// changed id, title or rect in kTree therefore has to be checked against both tests.
TEST(SwaySession, OnlyABindingThatRanGivesItsCommand) {
    const json run =
        json::parse(R"({"change":"run","binding":{"command":"nop vantorel-hotkey-3"}})");
    // The first member is the event type. The same payload counts under 5 and gives nothing under
    // 3, so the JSON alone is not enough.
    EXPECT_EQ(boundCommandOf({5, run}), "nop vantorel-hotkey-3");
    EXPECT_EQ(boundCommandOf({3, run}), "") << "a window event";
    // Each payload breaks one requirement: the change, the command's type, the binding's type, its
    // presence, or the outer object. The answer must be an empty string, not an exception from the
    // JSON library.
    for (const char* payload :
         {R"({"change":"other","binding":{"command":"nop x"}})",
          R"({"change":"run","binding":{"command":7}})", R"({"change":"run","binding":"nop x"})",
          R"({"change":"run"})", R"([1,2])", R"(null)"})
        EXPECT_EQ(boundCommandOf({5, json::parse(payload)}), "") << payload;
}

TEST(SwaySession, KeysAndModifiersAsSwaySpellsThem) {
    EXPECT_EQ(keyName(Key::digit1), "1");
    EXPECT_EQ(keyName(Key::digit9), "9");
    EXPECT_EQ(keyName(Key::space), "space");
    // The order is fixed and every modifier ends in a plus, so a key name can follow directly, as
    // in Ctrl+Mod1+Mod4+1.
    EXPECT_EQ(swayModifiers(Modifiers::control | Modifiers::alt | Modifiers::super),
              "Ctrl+Mod1+Mod4+");
    EXPECT_EQ(swayModifiers(Modifiers::shift), "Shift+");
}

// Output, workspace, a split with a marked window deep inside, a floating window.
const json kTree = json::parse(R"({
  "id": 1, "type": "root", "rect": {"x":0,"y":0,"width":3200,"height":1080}, "nodes": [
    {"id": 2, "type": "output", "name": "HEADLESS-1", "active": true,
     "rect": {"x":0,"y":0,"width":1280,"height":720}, "current_workspace": "1", "nodes": [
      {"id": 3, "type": "workspace", "name": "1", "num": 1, "marks": ["other"],
       "rect": {"x":0,"y":30,"width":1280,"height":690}, "nodes": [
        {"id": 4, "type": "con", "marks": [], "nodes": [
          {"id": 15, "type": "con", "pid": 900, "name": "Vantorel", "marks": ["vantorel-title-click"],
           "rect": {"x":0,"y":55,"width":640,"height":665}, "deco_rect": {"x":0,"y":0,"width":640,"height":25}}]}],
       "floating_nodes": [
        {"id": 16, "type": "floating_con", "pid": 900, "name": "Vantorel", "focused": true,
         "rect": {"x":100,"y":125,"width":300,"height":200}, "deco_rect": {"x":100,"y":100,"width":300,"height":25},
         "window_rect": {"x":2,"y":0,"width":296,"height":198}},
        {"id": 17, "type": "floating_con", "pid": 901, "name": "Vantorel",
         "rect": {"x":0,"y":0,"width":10,"height":10}, "deco_rect": {"height":0}}]}]},
    {"id": 5, "type": "output", "name": "HEADLESS-2", "active": true,
     "rect": {"x":1280,"y":0,"width":1920,"height":1080}, "current_workspace": "2", "nodes": [
      {"id": 6, "type": "workspace", "name": "2", "num": 2,
       "rect": {"x":1280,"y":0,"width":1920,"height":1080}, "nodes": []}]}]})");

TEST(SwaySession, TheMarkedContainerAndOurOwnWindow) {
    // The mark sits two levels below the workspace, on 3 -> 4 -> 15, so the search has to go down
    // through splits.
    EXPECT_EQ(markedContainer(kTree, "vantorel-title-click"), 15u);
    EXPECT_EQ(markedContainer(kTree, "other"), 3u);
    // Only a whole mark matches; this one is merely the start of the mark on 15.
    EXPECT_FALSE(markedContainer(kTree, "vantorel"));
    // The mark matches here, but a negative id cannot name a container, so the result is empty.
    EXPECT_FALSE(markedContainer(json::parse(R"({"id":-1,"marks":["m"]})"), "m"));

    const std::optional<Tree> tree = readTree(kTree);
    ASSERT_TRUE(tree);
    // Process id and title must both match. That leaves 15 and 16 here, and focus decides between
    // them; 17 has the title but another pid, and is found below without being focused.
    const View* own = ownView(*tree, 900, "Vantorel");
    ASSERT_TRUE(own);
    EXPECT_EQ(own->id, 16u) << "of two, the focused one";
    EXPECT_EQ(ownView(*tree, 901, "Vantorel")->id, 17u);
    EXPECT_FALSE(ownView(*tree, 900, "Vantorel Grid"));
    EXPECT_FALSE(ownView(*tree, 902, "Vantorel"));

    const std::optional<NodeBox> box = nodeBox(kTree, 16);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->width, 300);
    EXPECT_EQ(box->height, 200);
    // The title bar's height comes from deco_rect and is not part of the 200 above. The window's
    // own size comes from window_rect: 300 less 2 on either side is 296.
    EXPECT_EQ(box->titleBar, 25);
    EXPECT_EQ(box->windowWidth, 296);
    EXPECT_EQ(box->windowHeight, 198);
    EXPECT_EQ(nodeBox(kTree, 17)->windowWidth, 10) << "without a window_rect, the box's size";
    EXPECT_FALSE(nodeBox(kTree, 99));
}

TEST(SwaySession, TheWorkAreaIsThatOfTheOutputUnderThePointer) {
    const std::optional<Tree> tree = readTree(kTree);
    ASSERT_TRUE(tree);
    // The hidden workspace "9" comes before "2" on the same output, so taking the first entry by
    // output name would give its 1 by 1 rect. Workspace "2" is 1050 high here but 1080 in kTree,
    // which shows which source was used.
    const json workspaces = json::parse(R"([
      {"name":"1","output":"HEADLESS-1","visible":true,"rect":{"x":0,"y":30,"width":1280,"height":690}},
      {"name":"9","output":"HEADLESS-2","visible":false,"rect":{"x":1,"y":1,"width":1,"height":1}},
      {"name":"2","output":"HEADLESS-2","visible":true,"rect":{"x":1280,"y":0,"width":1920,"height":1050}}])");
    // The point (10, 10) lies above the workspace, which starts at y 30, yet inside the output.
    // The output is chosen by its own rect first, and only then is its visible workspace looked
    // up.
    EXPECT_EQ(workAreaAt(*tree, workspaces, 10, 10), (Rect{0, 30, 1280, 690})) << "less the bar";
    EXPECT_EQ(workAreaAt(*tree, workspaces, 2000, 500), (Rect{1280, 0, 1920, 1050}));
    EXPECT_EQ(workAreaAt(*tree, json::array(), 2000, 500), (Rect{1280, 0, 1920, 1080}))
        << "the output's own rect when no workspace says more";
    EXPECT_EQ(workAreaAt(*tree, workspaces, -50, -50), (Rect{0, 30, 1280, 690}))
        << "off every output: the first";
}

} // namespace
} // namespace vantorel::sway
