// GNOME's platform without a shell: the extension's answers read (and refused when they are
// not answers), the desktop turned into the core's Spaces and windows, the accelerators, the
// change names, the platform choice and the session key.

#include "platform/gnome/gnome_key_grabs.h"
#include "platform/gnome/gnome_platform.h"
#include "platform/gnome/gnome_server_backend.h"
#include "platform/gnome/gnome_session.h"
#include "platform/gnome/gnome_window_system.h"
#include "platform/gnome/shell_desktop.h"

#include <gtest/gtest.h>

namespace vantorel::gnome {
namespace {

// Two monitors, four workspaces whose ids are not their positions, a sticky window, a dock,
// and the second workspace shown.
constexpr const char* kDesktop = R"({
  "version": 1, "primaryMonitor": 1,
  "monitors": [{"x": 0, "y": 0, "width": 1280, "height": 800},
               {"x": 1280, "y": 0, "width": 1920, "height": 1080}],
  "workspaces": [101, 102, 107, 104], "activeWorkspace": 1, "focus": 9,
  "windows": [
    {"id": 9, "pid": 300, "app": "Text Editor", "appId": "org.gnome.TextEditor.desktop",
     "wmClass": "org.gnome.TextEditor", "title": "notes.txt",
     "frame": {"x": 10, "y": 20, "width": 600, "height": 400}, "workspace": 2, "sticky": false,
     "type": 0, "minimized": false},
    {"id": 4, "pid": 0, "app": "", "wmClass": "clock", "title": "Clock",
     "frame": {"x": 0, "y": 0, "width": 200, "height": 150}, "workspace": -1, "sticky": true,
     "type": 0},
    {"id": 5, "pid": 301, "app": "Panel", "title": "panel",
     "frame": {"x": 0, "y": 0, "width": 1280, "height": 30}, "workspace": 1, "type": 2}
  ]})";

// Checks one parsed answer through each view built on it: displays, window listings and server
// Spaces. Workspace ids differ from their positions in the fixture, so code that mixes up an index
// and an id fails here.
TEST(ShellDesktop, ReadsTheExtensionsAnswerIntoSpacesAndWindows) {
    // The ASSERT below must hold before anything dereferences the optional, since an answer that
    // can't be read yields no value at all.
    const std::optional<ShellDesktop> desktop = readShellDesktop(kDesktop);
    ASSERT_TRUE(desktop);

    const std::vector<DisplayEntry> displays = displaysOf(*desktop);
    ASSERT_EQ(displays.size(), 1u) << "GNOME's workspaces belong to no one monitor";
    EXPECT_EQ(displays[0].identifier, kDisplayIdentifier);
    // activeWorkspace is a zero-based position, not an id: 1 picks the second entry of [101, 102,
    // 107, 104], which is 102.
    EXPECT_EQ(displays[0].current, 102u);
    ASSERT_EQ(displays[0].spaces.size(), 4u);
    EXPECT_EQ(displays[0].spaces[2].id, 107u);

    // The second argument decides whether titles are filled in; the same call with false, further
    // down, gives an empty title for the same window. Listings keep the order of the answer.
    const std::vector<WindowListing> windows = listingsOf(*desktop, true);
    ASSERT_EQ(windows.size(), 3u);
    EXPECT_EQ(windows[0].windowID, 9u);
    EXPECT_EQ(windows[0].ownerName, "Text Editor");
    // The window's workspace is a position too: 2 leads to id 107.
    EXPECT_EQ(windows[0].spaceIDs, (std::vector<uint64_t>{107}));
    EXPECT_EQ(windows[0].pid, 300);
    // The answer says "org.gnome.TextEditor.desktop"; the ".desktop" ending is dropped to get the
    // app id.
    EXPECT_EQ(windows[0].appID, "org.gnome.TextEditor") << "its desktop entry's name";
    // No app known: the class names it; no process known: none.
    EXPECT_EQ(windows[1].ownerName, "clock");
    EXPECT_EQ(windows[1].appID, "clock");
    EXPECT_FALSE(windows[1].pid);
    // A sticky window belongs to every workspace, so its workspace of -1 is not looked up and all
    // four ids are listed in workspace order.
    EXPECT_EQ(windows[1].spaceIDs, (std::vector<uint64_t>{101, 102, 107, 104}));
    // The window's type of 2 becomes layer 20.
    EXPECT_EQ(windows[2].layer, 20) << "a dock is not an ordinary window";
    EXPECT_EQ(listingsOf(*desktop, false)[0].title, "");

    const std::vector<ServerSpace> spaces = serverSpaces(*desktop);
    ASSERT_EQ(spaces.size(), 4u);
    EXPECT_EQ(spaces[2].id, 107u);
    // The index counts from one, unlike the positions in the answer: the third workspace, at
    // position 2, has index 3.
    EXPECT_EQ(spaces[2].index, 3u);
    EXPECT_TRUE(spaces[1].focused);
    EXPECT_FALSE(spaces[0].focused);
}

// A fault in the answer's structure, its monitors or its workspace ids refuses the whole answer,
// while a fault in a single window drops just that window, as the next test shows.
TEST(ShellDesktop, AnythingButAnAnswerIsNone) {
    // None of these has a version, but neither does the answer accepted in the next test, so that
    // is not why they are refused. An id of 0 can't name a Space because 0 is what a display
    // reports when it has no current one.
    const char* notAnswers[] = {
        "",
        "not json",
        "[]",
        R"({"monitors": [], "workspaces": [1]})",                          // no windows
        R"({"monitors": [], "workspaces": [0], "windows": []})",           // Space id 0
        R"({"monitors": [], "workspaces": [-3], "windows": []})",          // negative id
        R"({"monitors": [{"x": "a"}], "workspaces": [1], "windows": []})", // odd monitor
        R"({"monitors": {}, "workspaces": [1], "windows": []})",           // not a list
        R"({"monitors": [], "workspaces": [1], "windows": {"id": 1}})",    // not a list
    };
    for (const char* text : notAnswers)
        EXPECT_FALSE(readShellDesktop(text)) << text;
}

TEST(ShellDesktop, AnOddWindowCostsOnlyItself) {
    // Five entries are dropped: id 0, an id of 2^32 that is one past the largest 32-bit value, a
    // missing frame, a negative width, and a string in place of an object. Windows 8 and 2 remain,
    // in that order.
    const std::optional<ShellDesktop> desktop = readShellDesktop(R"({
      "monitors": [], "workspaces": [11, 12], "activeWorkspace": 7, "windows": [
        {"id": 0, "frame": {"x": 0, "y": 0, "width": 1, "height": 1}},
        {"id": 4294967296, "frame": {"x": 0, "y": 0, "width": 1, "height": 1}},
        {"id": 3},
        {"id": 6, "frame": {"x": 0, "y": 0, "width": -5, "height": 1}},
        "a string",
        {"id": 8, "frame": {"x": 0, "y": 0, "width": 100, "height": 100}, "workspace": 9,
         "title": 17, "pid": -4},
        {"id": 2, "frame": {"x": 0, "y": 0, "width": 100, "height": 100}, "workspace": 1}
      ]})");
    ASSERT_TRUE(desktop);
    ASSERT_EQ(desktop->windows.size(), 2u);
    EXPECT_EQ(desktop->windows[0].id, 8u);
    EXPECT_FALSE(desktop->windows[0].workspace) << "a workspace past the last is none";
    // Optional fields of the wrong kind or range fall back rather than costing the window: the
    // number 17 as a title reads as empty, and pid -4 as no process.
    EXPECT_EQ(desktop->windows[0].title, "");
    EXPECT_FALSE(desktop->windows[0].pid);
    EXPECT_EQ(desktop->spacesOf(desktop->windows[1]), (std::vector<uint64_t>{12}));
    EXPECT_TRUE(displaysOf(*desktop).at(0).current == 0) << "an active workspace past the last";
}

TEST(OwnWindowFacts, ReadOrNone) {
    const auto facts = readOwnWindowFacts(
        R"({"window": 7, "frame": {"x": 1, "y": 2, "width": 300, "height": 200},
            "pointer": {"x": 640, "y": 400},
            "workArea": {"x": 0, "y": 32, "width": 1280, "height": 768}})");
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->window, 7u);
    EXPECT_EQ(facts->pointerY, 400);
    EXPECT_EQ(facts->workArea.y, 32);
    // The window id alone is not enough: without the frame, pointer and work area there are no
    // facts, rather than facts filled with zeros.
    EXPECT_FALSE(readOwnWindowFacts(R"({"window": 7})"));
    EXPECT_FALSE(readOwnWindowFacts("{"));
}

// Modifiers are combined as bits and carry no order, so the order in the text comes from
// acceleratorFor: Control, Alt, Super, with Shift after Super. Digits and letters stand for
// themselves, while the space key is spelled out.
TEST(Accelerators, AsTheShellSpellsThem) {
    EXPECT_EQ(acceleratorFor({Key::digit3, Modifiers::control | Modifiers::alt | Modifiers::super}),
              "<Control><Alt><Super>3");
    EXPECT_EQ(acceleratorFor({Key::space, Modifiers::control | Modifiers::alt | Modifiers::super}),
              "<Control><Alt><Super>space");
    EXPECT_EQ(acceleratorFor({Key::digit9, Modifiers::super | Modifiers::shift}),
              "<Super><Shift>9");
    EXPECT_EQ(acceleratorFor({Key::z, Modifiers::control | Modifiers::alt | Modifiers::super}),
              "<Control><Alt><Super>z");
}

TEST(DesktopChanges, TheExtensionsNamesAsTheSeamKnowsThem) {
    using Kind = DesktopChange::Kind;
    EXPECT_EQ(changeOf("windowTitle", 5), (DesktopChange{Kind::windowTitle, 5}));
    EXPECT_EQ(changeOf("windowGone", 5), (DesktopChange{Kind::windowGone, 5}));
    EXPECT_EQ(changeOf("windowSpaces", 5), (DesktopChange{Kind::windowSpaces, 5}));
    EXPECT_EQ(changeOf("windowAdded", 5), (DesktopChange{Kind::windowAdded, 5}));
    // A window change without its window, or a name from a newer extension: read everything.
    EXPECT_EQ(changeOf("windowTitle", 0), (DesktopChange{Kind::anything, 0}));
    // The window id 5 is dropped along with the unknown name, so the result equals a plain
    // "anything" change.
    EXPECT_EQ(changeOf("monitorsRotated", 5), (DesktopChange{Kind::anything, 0}));
}

TEST(GnomePlatform, ChosenInAGnomeWaylandSessionOnly) {
    struct Case {
        const char* wayland;
        const char* desktop;
        bool gnome;
    };
    // Both values must fit: a Wayland display that is set and not empty, and a desktop value with
    // GNOME among its colon-separated names. A null pointer stands for an unset variable.
    const Case cases[] = {
        {"wayland-0", "GNOME", true},
        {"wayland-0", "ubuntu:GNOME", true},
        {"wayland-0", "GNOME-Flashback:GNOME", true},
        {nullptr, "GNOME", false},
        {"", "GNOME", false}, // GNOME on Xorg
        {"wayland-1", "sway", false},
        {"wayland-0", nullptr, false},
        {"wayland-0", "KDE", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isGnomeWayland(c.wayland, c.desktop), c.gnome)
            << (c.wayland ? c.wayland : "(unset)") << " " << (c.desktop ? c.desktop : "(unset)");
}

// The key must come out the same for every spelling of one display, or a single session would be
// taken for several. A path inside the runtime directory, the second argument, is cut down to its
// bare name.
TEST(GnomePlatform, OneSessionIsOneKeyHoweverItsDisplayIsSpelled) {
    EXPECT_EQ(sessionKeyFor("wayland-0", "/run/user/1000"), "gnome-wayland-0");
    EXPECT_EQ(sessionKeyFor("/run/user/1000/wayland-0", "/run/user/1000"), "gnome-wayland-0");
    // Doubled and trailing slashes make no difference to whether the path counts as inside the
    // runtime directory.
    EXPECT_EQ(sessionKeyFor("/run/user/1000//wayland-0", "/run/user/1000/"), "gnome-wayland-0");
    // With no display named, the key uses wayland-0, the default name in Wayland's client library.
    EXPECT_EQ(sessionKeyFor(nullptr, "/run/user/1000"), "gnome-wayland-0");
    // Elsewhere, the path itself, safe for a file name.
    EXPECT_EQ(sessionKeyFor("/tmp/my display", "/run/user/1000"), "gnome-_tmp_my_display");
}

} // namespace
} // namespace vantorel::gnome
