// The Spaces-and-windows model on a real X server and window manager: what
// `vantorel --dump` and `--dump-windows` print against what the X server says,
// and the focused window. The dumps' shape on both platforms is tested from one
// table in both_cli_test.cpp; here the X11 details.

#include "picker/window_at_point.h"
#include "platform/x11/connection.h"
#include "platform/x11/x11_window_system.h"
#include "spaces/accessibility_adapter.h"
#include "spaces/space_model.h"
#include "spaces/window_enum.h"
#include "spaces/window_server_adapter.h"
#include "spaces/window_source.h"
#include "test_desktop.h"

#include <cstdlib>
#include <cstring>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>
#include <string_view>
#include <xcb/xcb.h>

namespace vantorel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAreArray;

const std::string kVantorel = std::string(VANTOREL_BIN_DIR) + "/vantorel";

struct Group {
    size_t count = 0;
    std::vector<uint32_t> shown;
    std::vector<std::string> lines;
};

// "space N: C windows" blocks, in printed order.
std::vector<std::pair<uint64_t, Group>> parseWindowDump(const std::string& out) {
    std::vector<std::pair<uint64_t, Group>> groups;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("space ", 0) == 0) {
            Group g;
            const size_t colon = line.find(": ");
            g.count = std::stoul(line.substr(colon + 2));
            groups.emplace_back(std::stoull(line.substr(6, colon - 6)), g);
        } else if (!groups.empty()) {
            groups.back().second.lines.push_back(line);
            if (line.rfind("  wid=", 0) == 0)
                groups.back().second.shown.push_back(
                    static_cast<uint32_t>(std::stoul(line.substr(6))));
        }
    }
    return groups;
}

// The frame extents openbox gives a decorated window: left, right, top, bottom.
std::vector<uint32_t> frameExtents(TestDesktop& desktop, uint32_t window) {
    auto conn = x11::Connection::open(desktop.display().c_str());
    auto v = conn->cardinals(window, conn->atom(x11::Atom::NET_FRAME_EXTENTS), XCB_ATOM_CARDINAL, 4)
                 .value_or(std::vector<uint32_t>{});
    v.resize(4, 0);
    return v;
}

TEST(ModelOnDesktop, WindowDumpListsUserWindowsBySpace) {
    TestDesktop desktop({.desktops = 4});
    Window probe = desktop.openWindow({.title = "probe", .desktop = 3});
    const auto ext = frameExtents(desktop, probe.id());
    const int decorations = static_cast<int>(ext[2] + ext[3]);
    desktop.closeWindows(probe);

    Window notes = desktop.openWindow({.title = "notes", .wmClass = "Editor", .desktop = 0});
    Window five = desktop.openWindow({.title = "term", .desktop = 1, .count = 5});
    Window noPid =
        desktop.openWindow({.title = "", .wmClass = "Bare", .desktop = 2, .noPid = true});
    Window sticky = desktop.openWindow({.title = "clock", .sticky = true});
    Window exact = desktop.openWindow(
        {.title = "exactly 100 high", .height = 100 - decorations, .desktop = 0});
    // Left out: a dock, a frame 99 pixels high, a window of opacity 0.1.
    desktop.openWindow({.title = "dock", .type = "dock", .desktop = 0});
    desktop.openWindow({.title = "short", .height = 99 - decorations, .desktop = 0});
    desktop.openWindow({.title = "faint", .opacity = 0.1, .desktop = 0});

    RunResult r = desktop.runCapture({kVantorel, "--dump-windows"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto groups = parseWindowDump(r.out);

    std::vector<uint64_t> ids;
    for (const auto& [id, g] : groups)
        ids.push_back(id);
    EXPECT_THAT(ids, ElementsAre(1, 2, 3, 4)) << r.out;
    std::map<uint64_t, Group> by(groups.begin(), groups.end());

    EXPECT_THAT(by[1].shown, UnorderedElementsAreArray({notes.id(), exact.id(), sticky.id()}));
    EXPECT_EQ(by[1].count, 3u);
    EXPECT_EQ(by[2].count, 6u); // five terminals and the sticky clock
    EXPECT_EQ(by[2].shown.size(), 5u);
    EXPECT_EQ(by[2].lines.back(), "  ... (1 more)");
    EXPECT_THAT(by[3].shown, UnorderedElementsAreArray({noPid.id(), sticky.id()}));
    EXPECT_THAT(by[4].shown, ElementsAre(sticky.id()));

    // Owner names come from WM_CLASS; an empty title leaves the line ending in " · ".
    EXPECT_THAT(by[1].lines, ::testing::Contains("  wid=" + std::to_string(notes.id()) +
                                                 "  Editor \u00B7 notes"));
    EXPECT_THAT(by[3].lines,
                ::testing::Contains("  wid=" + std::to_string(noPid.id()) + "  Bare \u00B7 "));

    // What the X server says: every listed window is where the dump puts it.
    for (const auto& [id, g] : groups)
        for (uint32_t wid : g.shown) {
            const auto d = desktop.windowDesktop(wid);
            ASSERT_TRUE(d);
            EXPECT_TRUE(*d == kAllDesktops || *d + 1 == id) << wid;
        }
    (void)five;
}

// Every window the dump lists, whatever its Space.
std::set<uint32_t> listedWindows(const std::string& out) {
    std::set<uint32_t> all;
    for (const auto& [id, g] : parseWindowDump(out))
        all.insert(g.shown.begin(), g.shown.end());
    return all;
}

TEST(ModelOnDesktop, WindowDumpLeavesOutWindowsAboveTheNormalLayer) {
    TestDesktop desktop({.desktops = 2});
    const struct {
        const char* what;
        WindowSpec spec;
        bool listed;
    } cases[] = {
        // Listed ones on the second Space: the dump shows five windows a Space.
        {"no type", {.title = "plain", .desktop = 1}, true},
        {"normal", {.title = "normal", .type = "normal", .desktop = 1}, true},
        {"dialog", {.title = "dialog", .type = "dialog", .desktop = 1}, true},
        {"utility", {.title = "utility", .type = "utility", .desktop = 1}, true},
        {"always on top", {.title = "on top", .desktop = 0, .above = true}, false},
        {"toolbar", {.title = "toolbar", .type = "toolbar", .desktop = 0}, false},
        {"splash", {.title = "splash", .type = "splash", .desktop = 0}, false},
        {"menu", {.title = "menu", .type = "menu", .desktop = 0}, false},
        {"notification", {.title = "notification", .type = "notification", .desktop = 0}, false},
        {"dock", {.title = "dock", .type = "dock", .desktop = 0}, false},
        {"desktop", {.title = "desktop", .type = "desktop", .desktop = 0}, false},
    };
    std::vector<Window> windows;
    for (const auto& c : cases)
        windows.push_back(desktop.openWindow(c.spec));

    RunResult r = desktop.runCapture({kVantorel, "--dump-windows"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::set<uint32_t> listed = listedWindows(r.out);
    const std::vector<uint32_t> managed = desktop.clientList();
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Left out for its type, not because the window manager never took it.
        ASSERT_THAT(managed, ::testing::Contains(windows[i].id())) << cases[i].what;
        EXPECT_EQ(listed.count(windows[i].id()), cases[i].listed ? 1u : 0u) << cases[i].what << "\n"
                                                                            << r.out;
    }
}

// A click picks only what the window list lists: on a panel, the desktop or
// an always-on-top window the hit test finds no window.
TEST(ModelOnDesktop, HitTestFindsOnlyWindowsOfTheNormalLayer) {
    TestDesktop desktop({.desktops = 2});
    auto conn = x11::Connection::open(desktop.display().c_str());
    ASSERT_TRUE(conn);
    x11::X11WindowSystem system(conn.get());
    AccessibilityAdapter ax(system);
    installAccessibility(&ax);
    const struct {
        const char* what;
        WindowSpec spec;
        bool found;
    } cases[] = {
        {"no type", {.title = "plain"}, true},
        {"dialog", {.title = "dialog", .type = "dialog"}, true},
        {"dock", {.title = "dock", .type = "dock"}, false},
        {"desktop", {.title = "desktop", .type = "desktop"}, false},
        {"always on top", {.title = "on top", .above = true}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Window w = desktop.openWindow(c.spec);
        const std::optional<Rect> f =
            WindowHitTest::frame(AXElement{AXElement::Kind::window, w.id()});
        ASSERT_TRUE(f);
        // The top band and the client area alike.
        for (const double dy : {5.0, f->height - 5}) {
            const std::optional<WindowHit> hit = WindowHitTest::at({f->x + 30, f->y + dy});
            EXPECT_EQ(hit ? hit->windowID : 0u, c.found ? w.id() : 0u) << "at +" << dy;
        }
        desktop.closeWindows(w);
    }
    installAccessibility(nullptr);
}

TEST(ModelOnDesktop, TitleAndOwnerFallBackToOlderProperties) {
    TestDesktop desktop({.desktops = 2});
    auto conn = x11::Connection::open(desktop.display().c_str());
    ASSERT_TRUE(conn);
    x11::X11WindowSystem system(conn.get());
    AccessibilityAdapter ax(system);
    installAccessibility(&ax);

    // testwin's process is named "testwin"; the classes here differ from it.
    const struct {
        const char* what;
        WindowSpec spec;
        std::string owner, title;
    } cases[] = {
        {"WM_NAME only",
         {.title = "old title", .wmClass = "Legacy", .desktop = 0, .noNetName = true},
         "Legacy",
         "old title"},
        {"WM_NAME in UTF-8 only",
         {.title = "Entw\u00FCrfe \u2014 2", .wmClass = "Legacy", .desktop = 0, .noNetName = true},
         "Legacy",
         "Entw\u00FCrfe \u2014 2"},
        {"no WM_CLASS",
         {.title = "classless", .desktop = 0, .noClass = true},
         "testwin",
         "classless"},
        // The process found through the X server, without _NET_WM_PID.
        {"no WM_CLASS nor _NET_WM_PID",
         {.title = "bare", .desktop = 0, .noPid = true, .noNetName = true, .noClass = true},
         "testwin",
         "bare"},
        {"both", {.title = "modern", .wmClass = "Modern", .desktop = 0}, "Modern", "modern"},
    };
    std::vector<Window> windows;
    for (const auto& c : cases)
        windows.push_back(desktop.openWindow(c.spec));

    RunResult r = desktop.runCapture({kVantorel, "--dump-windows"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto groups = parseWindowDump(r.out);
    ASSERT_FALSE(groups.empty()) << r.out;
    ASSERT_EQ(groups.front().first, 1u) << r.out;
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_THAT(groups.front().second.lines,
                    ::testing::Contains("  wid=" + std::to_string(windows[i].id()) + "  " +
                                        cases[i].owner + " \u00B7 " + cases[i].title))
            << cases[i].what << "\n"
            << r.out;

    // The focused window's title falls back the same way.
    Window focused = desktop.openWindow(
        {.title = "Entw\u00FCrfe", .desktop = 0, .noNetName = true, .focus = true});
    ASSERT_TRUE(desktop.waitFor([&] { return desktop.activeWindow() == focused.id(); }));
    auto got = WindowSource::focused();
    ASSERT_TRUE(got) << got.error().printed();
    EXPECT_EQ(got->title, "Entw\u00FCrfe");
    installAccessibility(nullptr);
}

// The list without names (what the picker counts) holds the same windows on
// the same Spaces as the full one, whatever a window lacks, also when read in
// two steps.
TEST(ModelOnDesktop, TheListWithoutNamesCountsTheSameWindows) {
    TestDesktop desktop({.desktops = 3});
    auto conn = x11::Connection::open(desktop.display().c_str());
    ASSERT_TRUE(conn);
    x11::X11WindowSystem system(conn.get());
    WindowServerAdapter server(system);
    installWindowServer(&server);
    desktop.openWindow({.title = "first", .desktop = 0, .count = 2});
    desktop.openWindow({.title = "third", .desktop = 2});
    desktop.openWindow(
        {.title = "bare", .desktop = 2, .noPid = true, .noNetName = true, .noClass = true});
    desktop.openWindow({.title = "everywhere", .sticky = true});
    desktop.openWindow({.title = "small", .width = 50, .height = 50, .desktop = 0});
    desktop.openWindow({.title = "dock", .type = "dock"});

    auto ids = [](const WindowsBySpace& groups) {
        std::map<CGSSpaceID, std::vector<CGWindowID>> out;
        for (const auto& [space, records] : groups)
            for (const WindowRecord& r : records)
                out[space].push_back(r.windowID);
        return out;
    };
    const auto full = ids(WindowEnum::groupedBySpace(true));
    const auto counted = ids(WindowEnum::groupedBySpace(false));
    // In two steps, with another read in between and one list asked for and
    // never read: the same windows, and no reply left behind for later reads.
    auto pending = WindowEnum::requestAll(false);
    const CGSSpaceID active = SpaceManager::activeSpaceID();
    system.requestWindows(true);
    std::map<CGSSpaceID, std::vector<CGWindowID>> twoSteps;
    for (const WindowRecord& r : pending())
        for (CGSSpaceID space : r.spaceIDs)
            twoSteps[space].push_back(r.windowID);
    const auto after = ids(WindowEnum::groupedBySpace(true));
    // A counted entry has its frame's size, not its place.
    const std::optional<Value> list =
        server.copyWindowInfo(kCGWindowListExcludeDesktopElements | kWindowListWithoutNames, 0);
    installWindowServer(nullptr);
    EXPECT_EQ(counted, full);
    EXPECT_EQ(twoSteps, full);
    EXPECT_EQ(after, full);
    EXPECT_EQ(active, 1u);
    ASSERT_TRUE(list && list->list() && !list->list()->empty());
    for (const Value& entry : *list->list()) {
        const Value* bounds = entry.find(cgkey::bounds);
        ASSERT_TRUE(bounds && bounds->dict());
        EXPECT_TRUE(bounds->find("Width") && bounds->find("Height"));
        EXPECT_FALSE(bounds->find("X") || bounds->find("Y"));
    }
    // Two on the first Space and three on the third, each with the sticky one.
    ASSERT_EQ(full.size(), 3u);
    EXPECT_EQ(full.at(1).size(), 3u);
    EXPECT_EQ(full.at(2).size(), 1u);
    EXPECT_EQ(full.at(3).size(), 3u);
}

// The typed list (no dictionaries, decorations read only for a window under
// 100 by 100 without them) chooses and names the windows exactly as the
// dictionaries of the full list do, whatever a window lacks.
TEST(ModelOnDesktop, TheTypedListChoosesAndNamesAsTheDictionariesDo) {
    TestDesktop desktop({.desktops = 3});
    auto conn = x11::Connection::open(desktop.display().c_str());
    ASSERT_TRUE(conn);
    x11::X11WindowSystem system(conn.get());
    WindowServerAdapter server(system);
    installWindowServer(&server);
    const CGWindowID first = desktop.openWindow({.title = "first", .desktop = 0}).ids.at(0);
    desktop.openWindow(
        {.title = "bare", .desktop = 2, .noPid = true, .noNetName = true, .noClass = true});
    desktop.openWindow({.title = "everywhere", .sticky = true});
    // Under 100 wide without its frame, at least 100 with it.
    const CGWindowID framed =
        desktop.openWindow({.title = "framed", .width = 99, .height = 80, .desktop = 1}).ids.at(0);
    desktop.openWindow({.title = "small", .width = 50, .height = 50, .desktop = 0});
    desktop.openWindow({.title = "faint", .opacity = 0.05, .desktop = 1});
    desktop.openWindow({.title = "above", .desktop = 1, .above = true});
    desktop.openWindow({.title = "dock", .type = "dock"});

    for (const bool withNames : {true, false}) {
        SCOPED_TRACE(withNames ? "with names" : "without names");
        std::vector<WindowRecord> fromDictionaries;
        const std::optional<Value> list = server.copyWindowInfo(
            kCGWindowListExcludeDesktopElements | (withNames ? 0 : kWindowListWithoutNames), 0);
        ASSERT_TRUE(list && list->list());
        for (const Value& window : *list->list())
            if (auto r = WindowEnum::record(window))
                fromDictionaries.push_back(std::move(*r));
        const std::optional<std::vector<WindowListing>> typed = server.listWindows(withNames);
        ASSERT_TRUE(typed);
        const std::vector<WindowRecord> all = WindowEnum::all(withNames);
        EXPECT_EQ(all, fromDictionaries);
        std::set<CGWindowID> listed;
        for (const WindowRecord& r : all)
            listed.insert(r.windowID);
        EXPECT_EQ(listed.size(), 4u);
        EXPECT_TRUE(listed.count(first));
        EXPECT_TRUE(listed.count(framed));
    }
    installWindowServer(nullptr);
}

// A title past the 4 KiB read is still the window's title: cut at the bound,
// where the bound falls inside a character just before it, in the window list
// and for the focused window, from either property.
TEST(ModelOnDesktop, LongTitlesAreCutAtACharacterBoundary) {
    TestDesktop desktop({.desktops = 1});
    auto conn = x11::Connection::open(desktop.display().c_str());
    ASSERT_TRUE(conn);
    x11::X11WindowSystem system(conn.get());
    AccessibilityAdapter ax(system);
    installAccessibility(&ax);

    std::string title = "x";
    while (title.size() <= x11::kMaxTextBytes)
        title += "\u00E9"; // two bytes: the bound falls inside one
    const std::string cut = title.substr(0, x11::kMaxTextBytes - 1);
    ASSERT_EQ(static_cast<unsigned char>(title[x11::kMaxTextBytes]) & 0xC0, 0x80);

    for (const bool netName : {true, false}) {
        SCOPED_TRACE(netName ? "_NET_WM_NAME" : "WM_NAME");
        Window w = desktop.openWindow(
            {.title = title, .wmClass = "Long", .noNetName = !netName, .focus = true});
        RunResult r = desktop.runCapture({kVantorel, "--dump-windows"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_THAT(r.out, ::testing::HasSubstr("  wid=" + std::to_string(w.id()) +
                                                "  Long \u00B7 " + cut + "\n"));

        ASSERT_TRUE(desktop.waitFor([&] { return desktop.activeWindow() == w.id(); }));
        auto focused = WindowSource::focused();
        ASSERT_TRUE(focused) << focused.error().printed();
        EXPECT_EQ(focused->title, cut);
        desktop.closeWindows(w);
    }
    installAccessibility(nullptr);
}

TEST(ModelOnDesktop, WindowDumpShowsHostileTitlesEscaped) {
    using namespace std::string_literals;
    TestDesktop desktop({.desktops = 1});
    // A forged second line, a carriage return, the terminal-title sequence,
    // a colour, an invalid byte and a NUL, between printable non-ASCII text.
    Window w = desktop.openWindow(
        {.title =
             "r\u00E9sum\u00E9\n  wid=1  forged \u00B7 x\r\x1b]0;owned\x07\x1b[31mred\xff\0end"s,
         .wmClass = "own\x1b[1m\u65E5",
         .desktop = 0});
    RunResult r = desktop.runCapture({kVantorel, "--dump-windows"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "space 1: 1 windows\n"
                     "  wid=" +
                         std::to_string(w.id()) +
                         "  own\\x1b[1m\u65E5 \u00B7 r\u00E9sum\u00E9\\n  wid=1  forged \u00B7 "
                         "x\\r\\x1b]0;owned\\x07\\x1b[31mred\\xff\\x00end\n");
}

TEST(ModelOnDesktop, NoWindowManagerOrNoDisplayFailsOnStandardError) {
    TestDesktop desktop({.desktops = 2});
    desktop.openWindow({.title = "left behind", .desktop = 1});
    desktop.stopWindowManager();

    // Empty answers would look like success.
    for (const char* mode : {"--dump", "--dump-windows"}) {
        RunResult r = desktop.runCapture({kVantorel, mode});
        EXPECT_EQ(r.status, 1) << mode;
        EXPECT_EQ(r.out, "") << mode;
        EXPECT_EQ(r.err,
                  "vantorel: no EWMH window manager answers on display " + desktop.display() + "\n")
            << mode;
    }

    // No display at all is a failure, said on standard error, in every mode.
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::string err;
    };
    const std::string unset =
        "vantorel: no window system: $SWAYSOCK is not set; $WAYLAND_DISPLAY is not set, so this is "
        "no GNOME Wayland session; cannot open the X display (DISPLAY "
        "is not set)\n";
    const std::string wrong =
        "vantorel: no window system: $SWAYSOCK is not set; $WAYLAND_DISPLAY is not set, so this is "
        "no GNOME Wayland session; cannot open the X display :9999\n";
    const Case cases[] = {
        {{kVantorel, "--dump"}, {"DISPLAY"}, unset},
        {{kVantorel, "--dump-windows"}, {"DISPLAY="}, unset},
        {{kVantorel, "--move", "1", "2"}, {"DISPLAY"}, unset},
        {{kVantorel, "--dump"}, {"DISPLAY=:9999"}, wrong},
        {{kVantorel, "--dump-windows"}, {"DISPLAY=:9999"}, wrong},
        {{kVantorel, "--move", "1", "2"}, {"DISPLAY=:9999"}, wrong},
    };
    for (const Case& c : cases) {
        RunResult r = runCapture(c.args, withEnv(desktop.env(), c.env));
        EXPECT_EQ(r.status, 1) << c.args[1] << " " << c.env[0];
        EXPECT_EQ(r.out, "") << c.args[1] << " " << c.env[0];
        EXPECT_EQ(r.err, c.err) << c.args[1] << " " << c.env[0];
    }
}

// A root property as it stands, to put back after a test changed it.
struct RootProperty {
    xcb_atom_t atom = XCB_ATOM_NONE, type = XCB_ATOM_NONE;
    uint8_t format = 0;
    std::string bytes;
};

xcb_atom_t internAtom(xcb_connection_t* c, const std::string& name) {
    x11::Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr));
    return r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
}

RootProperty readRootProperty(TestDesktop& desktop, const std::string& name) {
    xcb_connection_t* c = desktop.connection();
    RootProperty p;
    p.atom = internAtom(c, name);
    x11::Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
        c, xcb_get_property(c, 0, desktop.root(), p.atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20),
        nullptr));
    if (r && r->type != XCB_ATOM_NONE) {
        p.type = r->type;
        p.format = r->format;
        p.bytes.assign(static_cast<const char*>(xcb_get_property_value(r.get())),
                       static_cast<size_t>(xcb_get_property_value_length(r.get())));
    }
    return p;
}

void writeRootProperty(TestDesktop& desktop, const RootProperty& p) {
    xcb_connection_t* c = desktop.connection();
    if (p.type == XCB_ATOM_NONE)
        xcb_delete_property(c, desktop.root(), p.atom);
    else
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, desktop.root(), p.atom, p.type, p.format,
                            static_cast<uint32_t>(p.bytes.size() / (p.format / 8)), p.bytes.data());
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); // applied
}

std::string cardinalBytes(std::vector<uint32_t> values) {
    return std::string(reinterpret_cast<const char*>(values.data()), values.size() * 4);
}

// Any X client may set the root's EWMH properties. Values no window manager
// gives must neither exhaust memory nor stall: an absurd desktop count is no
// window manager at all, an oversized list or text is no value.
TEST(ModelOnDesktop, HostileRootPropertiesAreBounded) {
    TestDesktop desktop({.desktops = 2, .desktopNames = {"one", "two"}});
    const uint32_t sticky = desktop.openWindow({.title = "everywhere", .sticky = true}).id();
    auto conn = x11::Connection::open(desktop.display().c_str());
    ASSERT_TRUE(conn);
    x11::X11WindowSystem system(conn.get());
    WindowServerAdapter server(system);
    // A memory bound on the child, so that a fault shows as a failure, not a
    // machine out of memory.
    auto bounded = [&](const std::string& option) {
        return desktop.runCapture(
            {"sh", "-c", "ulimit -v 1048576 && exec \"$0\" \"$1\"", kVantorel, option}, 20s);
    };
    const std::string normalDump = bounded("--dump").out;
    ASSERT_THAT(normalDump, ::testing::HasSubstr("  space 2  id=2"));

    const std::string stacking(size_t{x11::kMaxClientWindows + 1} * 4, '\0');
    struct Case {
        const char* what;
        const char* property;
        xcb_atom_t type; // XCB_ATOM_NONE: UTF8_STRING
        uint8_t format;
        std::string value;
        bool desktopsListed, windowsListed, named;
    };
    const Case cases[] = {
        {"desktop count of 2^32 - 1", "_NET_NUMBER_OF_DESKTOPS", XCB_ATOM_CARDINAL, 32,
         cardinalBytes({0xFFFFFFFF}), false, false, false},
        {"desktop count just past the bound", "_NET_NUMBER_OF_DESKTOPS", XCB_ATOM_CARDINAL, 32,
         cardinalBytes({x11::kMaxDesktops + 1}), false, false, false},
        {"current desktop past the last", "_NET_CURRENT_DESKTOP", XCB_ATOM_CARDINAL, 32,
         cardinalBytes({0xFFFFFFFE}), true, true, true},
        {"stacking list longer than the bound", "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW, 32,
         stacking, true, false, true},
        // Last: openbox rewrites the names it is given, so they may not come back.
        {"a megabyte of desktop names", "_NET_DESKTOP_NAMES", XCB_ATOM_NONE, 8,
         std::string(1 << 20, 'x'), true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RootProperty saved = readRootProperty(desktop, c.property);
        RootProperty hostile{saved.atom,
                             c.type ? c.type : internAtom(desktop.connection(), "UTF8_STRING"),
                             c.format, c.value};
        if (std::string_view(c.property) == "_NET_CLIENT_LIST_STACKING")
            for (size_t i = 0; i < hostile.bytes.size(); i += 4)
                std::memcpy(hostile.bytes.data() + i, &sticky, 4);
        writeRootProperty(desktop, hostile);

        const RunResult dump = bounded("--dump");
        // An absurd desktop count is no window manager at all.
        EXPECT_EQ(dump.status, c.desktopsListed ? 0 : 1) << dump.err;
        if (!c.desktopsListed)
            EXPECT_THAT(dump.err, ::testing::HasSubstr("no EWMH window manager answers"));
        else if (std::string_view(c.property) == "_NET_CURRENT_DESKTOP")
            EXPECT_THAT(dump.out, ::testing::StartsWith("active space id: 0\n"));
        else
            EXPECT_EQ(dump.out, normalDump);
        const RunResult windows = bounded("--dump-windows");
        EXPECT_EQ(windows.status, c.desktopsListed ? 0 : 1) << windows.err;
        EXPECT_EQ(windows.out.find("wid=" + std::to_string(sticky)) != std::string::npos,
                  c.windowsListed)
            << windows.out.substr(0, 200);

        // The seam itself, in this process: a sticky window lies on every
        // desktop there is, and names come only from a sane property.
        const std::optional<Value> spaces =
            server.copySpacesForWindows(0, 7, Value(Value::List{Value(uint64_t{sticky})}));
        ASSERT_TRUE(spaces && spaces->list());
        EXPECT_EQ(spaces->list()->size(), c.desktopsListed ? 2u : 0u);
        EXPECT_EQ(server.spaceCopyName(0, 1),
                  c.named ? std::optional<std::string>("one") : std::nullopt);

        writeRootProperty(desktop, saved);
    }
}

// A window's own icon: the size nearest the one asked for, and from a
// hostile _NET_WM_ICON (far past the bound, lying sizes, another type) no
// more than the bounded read, whole icons only. The listing names the
// application by its class.
TEST(ModelOnDesktop, AWindowsOwnIconIsReadBounded) {
    TestDesktop desktop({.desktops = 1});
    auto conn = x11::Connection::open(desktop.display().c_str());
    ASSERT_TRUE(conn);
    x11::X11WindowSystem system(conn.get());
    const uint32_t painted =
        desktop.openWindow({.title = "painted", .wmClass = "Painter", .icon = "d02020"}).id();
    const uint32_t bare = desktop.openWindow({.title = "bare", .wmClass = "Bare"}).id();
    // Not mapped, so that no window manager puts an icon of its own on it.
    xcb_connection_t* c = desktop.connection();
    const xcb_window_t unmanaged = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, unmanaged, desktop.root(), 0, 0, 10, 10, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); // made
    for (const uint32_t size : {16u, 20u, 64u}) {
        const std::optional<IconImage> icon = system.windowIcon(painted, size);
        ASSERT_TRUE(icon) << size;
        EXPECT_EQ(icon->width, size == 16 ? 16u : 32u) << size;
        EXPECT_EQ(icon->argb.size(), std::size_t{icon->width} * icon->height);
        EXPECT_EQ(icon->argb.front(), 0xffd02020u);
    }
    EXPECT_FALSE(system.windowIcon(unmanaged, 16));
    EXPECT_FALSE(system.windowIcon(0x7ffffff0, 16)); // no such window
    const auto listed = system.windowsAmong({painted, bare}, true);
    ASSERT_TRUE(listed);
    std::map<uint32_t, std::string> appIDs;
    for (const WindowListing& w : *listed)
        appIDs[w.windowID] = w.appID;
    EXPECT_EQ(appIDs, (std::map<uint32_t, std::string>{{painted, "Painter"}, {bare, "Bare"}}));

    std::vector<uint32_t> smallThenHuge{16, 16};
    smallThenHuge.insert(smallThenHuge.end(), 256, 0xff00ff00u);
    smallThenHuge.insert(smallThenHuge.end(), {1024, 1024});
    smallThenHuge.resize(smallThenHuge.size() + 1024 * 1024, 0xff0000ffu); // 4 MiB in all
    std::vector<uint32_t> lying{0xffffffff, 0xffffffff, 1, 2, 3};
    const struct {
        const char* what;
        xcb_atom_t type;
        std::vector<uint32_t> values;
        std::optional<uint32_t> width;
    } cases[] = {
        {"a 16 then 4 MiB of a 1024 past the bound", XCB_ATOM_CARDINAL, smallThenHuge, 16},
        {"sizes that lie", XCB_ATOM_CARDINAL, lying, std::nullopt},
        {"another type", XCB_ATOM_STRING, {16, 16, 1, 2}, std::nullopt},
    };
    for (const auto& k : cases) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, unmanaged, conn->atom(x11::Atom::NET_WM_ICON),
                            k.type, 32, static_cast<uint32_t>(k.values.size()), k.values.data());
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); // applied
        const std::optional<IconImage> icon = system.windowIcon(unmanaged, 256);
        EXPECT_EQ(icon ? std::optional<uint32_t>(icon->width) : std::nullopt, k.width) << k.what;
    }
}

TEST(ModelOnDesktop, FocusedWindowAndItsFailures) {
    TestDesktop desktop({.desktops = 2});
    auto conn = x11::Connection::open(desktop.display().c_str());
    ASSERT_TRUE(conn);
    x11::X11WindowSystem system(conn.get());
    AccessibilityAdapter ax(system);
    installAccessibility(&ax);

    // Nothing active yet: no frontmost application.
    auto none = WindowSource::focused();
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().printed(), "noFrontmostApp");

    // Without _NET_WM_PID the owner still comes from the X server.
    Window w = desktop.openWindow({.title = "Inbox \u2014 3", .noPid = true, .focus = true});
    ASSERT_TRUE(desktop.waitFor([&] { return desktop.activeWindow() == w.id(); }));
    auto focused = WindowSource::focused();
    ASSERT_TRUE(focused) << focused.error().printed();
    EXPECT_EQ(focused->windowID, w.id());
    EXPECT_EQ(focused->pid, w.pids.at(0));
    EXPECT_EQ(focused->title, "Inbox \u2014 3");

    // Gone: whatever openbox leaves in _NET_ACTIVE_WINDOW, nothing owns it.
    desktop.closeWindows(w);
    EXPECT_EQ(WindowSource::focused().error().printed(), "noFrontmostApp");
    installAccessibility(nullptr);
}

TEST(ModelOnDesktop, FocusedWindowWithoutAnXConnectionIsRefused) {
    x11::X11WindowSystem system(nullptr);
    AccessibilityAdapter ax(system);
    // The test process has no display of its own.
    ::unsetenv("DISPLAY");
    installAccessibility(&ax);
    auto got = WindowSource::focused();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().printed(), "noFrontmostApp");
    AXValue v;
    EXPECT_EQ(ax.copyAttributeValue(ax.createApplication(1), axattr::focusedWindow, v),
              kAXErrorAPIDisabled);
    installAccessibility(nullptr);
}

} // namespace
} // namespace vantorel::test
