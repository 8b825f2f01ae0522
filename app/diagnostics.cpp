#include "app/diagnostics.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "common/fd.h"
#include "common/log.h"
#include "common/shown_text.h"
#include "mover/space_move.h"

namespace vantorel {

namespace {

void writeOut(const std::string& text) { writeAll(STDOUT_FILENO, text); }

constexpr char kHex[] = "0123456789abcdef";

// Characters a terminal acts on or that rearrange the line as shown, beyond
// ASCII. The bidirectional controls are those every front end neutralises.
bool isHiddenControl(char32_t cp) {
    return (cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 || isBidiControl(cp);
}

} // namespace

std::string escapeForTerminal(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const auto ch = static_cast<unsigned char>(text.front());
        if (ch >= 0x20 && ch < 0x7F) {
            if (ch == '\\')
                out += '\\';
            out += static_cast<char>(ch);
            text.remove_prefix(1);
            continue;
        }
        char32_t cp = 0;
        const size_t length = ch < 0x80 ? 0 : decodeUtf8(text, cp);
        if (length > 0 && !isHiddenControl(cp)) {
            out.append(text.substr(0, length));
        } else if (length > 0) {
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += kHex[(cp >> shift) & 0xF];
        } else if (ch == '\n') {
            out += "\\n";
        } else if (ch == '\r') {
            out += "\\r";
        } else if (ch == '\t') {
            out += "\\t";
        } else {
            // ASCII controls, DEL and bytes outside valid UTF-8 alike.
            out += "\\x";
            out += kHex[ch >> 4];
            out += kHex[ch & 0xF];
        }
        text.remove_prefix(length > 0 ? length : 1);
    }
    return out;
}

std::string formatSpaceDump(const std::vector<DisplaySpaces>& displays, CGSSpaceID active) {
    std::string out = "active space id: " + std::to_string(active) + "\n";
    for (size_t d = 0; d < displays.size(); ++d) {
        const DisplaySpaces& display = displays[d];
        out += "display " + std::to_string(d + 1) +
               "  uuid=" + escapeForTerminal(display.displayUUID) +
               "  current=" + std::to_string(display.currentSpaceID) + "\n";
        for (size_t s = 0; s < display.spaces.size(); ++s) {
            const SpaceInfo& space = display.spaces[s];
            out += "  space " + std::to_string(s + 1) + "  id=" + std::to_string(space.id) +
                   "  type=" + (space.type == kCGSSpaceTypeFullscreen ? "fullscreen" : "user") +
                   "  uuid=" + escapeForTerminal(space.uuid) + "\n";
        }
    }
    return out;
}

std::string
formatWindowDump(const std::unordered_map<CGSSpaceID, std::vector<WindowRecord>>& groups) {
    constexpr size_t kShown = 5;
    std::vector<CGSSpaceID> ids;
    ids.reserve(groups.size());
    for (const auto& [id, windows] : groups)
        ids.push_back(id);
    std::sort(ids.begin(), ids.end());

    std::string out;
    for (CGSSpaceID id : ids) {
        const std::vector<WindowRecord>& windows = groups.at(id);
        out += "space " + std::to_string(id) + ": " + std::to_string(windows.size()) +
               " windows\n";
        for (size_t i = 0; i < std::min(windows.size(), kShown); ++i)
            out += "  wid=" + std::to_string(windows[i].windowID) + "  " +
                   escapeForTerminal(windows[i].ownerName) + " \u00B7 " +
                   escapeForTerminal(windows[i].title) + "\n";
        if (windows.size() > kShown)
            out += "  ... (" + std::to_string(windows.size() - kShown) + " more)\n";
    }
    return out;
}

namespace {

// On X11 the window server is the window manager: without one that keeps
// EWMH desktops every answer is empty, which must not read as success.
int noWindowManager() {
    const char* display = std::getenv("DISPLAY");
    Log::console(std::string("vantorel: no EWMH window manager answers on display ") +
                 (display && *display ? display : "(DISPLAY is not set)"));
    return 1;
}

} // namespace

int runSpaceDump() {
    const std::vector<DisplaySpaces> displays = SpaceManager::listSpacesPerDisplay();
    if (displays.empty())
        return noWindowManager();
    const CGSSpaceID active = SpaceManager::activeSpaceID();
    writeOut(formatSpaceDump(displays, active));
    return 0;
}

int runWindowDump() {
    const auto groups = WindowEnum::groupedBySpace();
    // No windows is a normal answer; ask about the desktops only then.
    if (groups.empty() && SpaceManager::listSpacesPerDisplay().empty())
        return noWindowManager();
    writeOut(formatWindowDump(groups));
    return 0;
}

int runMoveMode(CGWindowID windowID, CGSSpaceID spaceID) {
    const std::string wid = std::to_string(windowID);
    writeOut("before: wid=" + wid + " is on spaces=" + formatIDList(SpaceManager::spacesFor(windowID)) +
             "\n");
    auto moved = SpaceManager::move(windowID, spaceID);
    if (!moved) {
        writeOut("MOVE FAILED: " + escapeForTerminal(moved.error().description()) + "\n");
        return 1;
    }
    const std::vector<CGSSpaceID> after = SpaceManager::spacesFor(windowID);
    const bool arrived = std::find(after.begin(), after.end(), spaceID) != after.end();
    writeOut("after:  wid=" + wid + " is on spaces=" + formatIDList(after) + "\n");
    writeOut(std::string("moved=") + (arrived ? "true" : "false") + "\n");
    return 0;
}

} // namespace vantorel
