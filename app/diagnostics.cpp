/*
 * Reads displays, Spaces and windows through SpaceManager and WindowEnum, turns them into text or
 * JSON, and writes the result to standard output. The format functions work only on their
 * arguments, so they need no window system; the run functions do the reading, choose a format and
 * give the exit status. They use the installed seams, so installSeams has to come before them.
 * When a dump cannot be read, the reason goes through Log::console and standard output stays
 * empty, while a failed move is told on standard output.
 */
#include "app/diagnostics.h"

#include "common/fd.h"
#include "common/log.h"
#include "common/shown_text.h"
#include "mover/space_move.h"

#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <unistd.h>

namespace vantorel {

namespace {

void writeOut(const std::string& text) {
    writeAll(STDOUT_FILENO, text);
}

using Json = nlohmann::ordered_json;

// Titles and names come from other programs: a byte that is not UTF-8 becomes U+FFFD.
std::string printed(const Json& document) {
    return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

// The map is unordered, so its own order may differ between runs; sorting gives both window dumps
// a stable order.
std::vector<CGSSpaceID> ascendingIDs(const WindowsBySpace& groups) {
    std::vector<CGSSpaceID> ids;
    ids.reserve(groups.size());
    for (const auto& [id, windows] : groups)
        ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    return ids;
}

} // namespace

// The numbers after "display" and "space" are positions counted from 1, not ids: a first Space
// with id 7 prints as "space 1  id=7". Every type other than fullscreen prints as "user".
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
    std::string out;
    for (CGSSpaceID id : ascendingIDs(groups)) {
        // The ids come from this same map, so at() finds each one; operator[] does not work on a
        // const map.
        const std::vector<WindowRecord>& windows = groups.at(id);
        out += "space " + std::to_string(id) + ": " + std::to_string(windows.size()) + " windows\n";
        for (size_t i = 0; i < std::min(windows.size(), kShown); ++i)
            out += "  wid=" + std::to_string(windows[i].windowID) + "  " +
                   escapeForTerminal(windows[i].ownerName) + " \u00B7 " +
                   escapeForTerminal(windows[i].title) + "\n";
        // The header line gives the full count, so 7 windows print five lines and "... (2 more)",
        // and exactly 5 print no such line. The test also keeps the unsigned subtraction from
        // wrapping.
        if (windows.size() > kShown)
            out += "  ... (" + std::to_string(windows.size() - kShown) + " more)\n";
    }
    return out;
}

// Strings go in without escapeForTerminal, as dump() does the escaping for JSON. Starting from
// Json::array() makes an empty list print as [] and not null.
std::string formatSpaceDumpJSON(const std::vector<DisplaySpaces>& displays, CGSSpaceID active) {
    Json shown = Json::array();
    for (size_t d = 0; d < displays.size(); ++d) {
        Json spaces = Json::array();
        for (size_t s = 0; s < displays[d].spaces.size(); ++s) {
            const SpaceInfo& space = displays[d].spaces[s];
            spaces.push_back(
                {{"number", s + 1},
                 {"id", space.id},
                 {"type", space.type == kCGSSpaceTypeFullscreen ? "fullscreen" : "user"},
                 {"uuid", space.uuid}});
        }
        shown.push_back({{"number", d + 1},
                         {"uuid", displays[d].displayUUID},
                         {"current", displays[d].currentSpaceID},
                         {"spaces", std::move(spaces)}});
    }
    return printed({{"activeSpace", active}, {"displays", std::move(shown)}});
}

std::string
formatWindowDumpJSON(const std::unordered_map<CGSSpaceID, std::vector<WindowRecord>>& groups) {
    Json spaces = Json::array();
    for (CGSSpaceID id : ascendingIDs(groups)) {
        Json windows = Json::array();
        // Not cut at five as in the text, and with the pid and the window's own list of Spaces,
        // which the text leaves out.
        for (const WindowRecord& w : groups.at(id))
            windows.push_back({{"id", w.windowID},
                               {"pid", w.pid},
                               {"owner", w.ownerName},
                               {"title", w.title},
                               {"spaces", w.spaceIDs}});
        spaces.push_back({{"id", id}, {"windows", std::move(windows)}});
    }
    return printed({{"spaces", std::move(spaces)}});
}

namespace {

// Without Spaces every answer is empty, which must not read as success.
int noSpaces(const std::string& reason) {
    Log::console("vantorel: " + reason);
    return 1;
}

} // namespace

int runSpaceDump(const std::string& noSpacesReason, bool json) {
    const std::vector<DisplaySpaces> displays = SpaceManager::listSpacesPerDisplay();
    // The list carries no error of its own, so an empty one is the sign that there are no Spaces.
    if (displays.empty())
        return noSpaces(noSpacesReason);
    const CGSSpaceID active = SpaceManager::activeSpaceID();
    writeOut(json ? formatSpaceDumpJSON(displays, active) : formatSpaceDump(displays, active));
    return 0;
}

int runWindowDump(const std::string& noSpacesReason, bool json) {
    const std::optional<WindowsBySpace> groups = WindowEnum::readGroupedBySpace();
    // No windows is a normal answer; ask about the desktops only then.
    if ((!groups || groups->empty()) && SpaceManager::listSpacesPerDisplay().empty())
        return noSpaces(noSpacesReason);
    // Desktops exist here, so the failure is the window list's own. When both are missing, the
    // Spaces reason above is the one told.
    if (!groups) {
        Log::console("vantorel: the window system's window list could not be read");
        return 1;
    }
    // With desktops but no windows the text form is an empty string and the JSON form holds an
    // empty "spaces" list; both end with status 0.
    writeOut(json ? formatWindowDumpJSON(*groups) : formatWindowDump(*groups));
    return 0;
}

int runMoveMode(CGWindowID windowID, CGSSpaceID spaceID) {
    const std::string wid = std::to_string(windowID);
    // Written before the move, so this line is out even when the move fails.
    writeOut("before: wid=" + wid +
             " is on spaces=" + formatIDList(SpaceManager::spacesFor(windowID)) + "\n");
    auto moved = SpaceManager::move(windowID, spaceID);
    if (!moved) {
        writeOut("MOVE FAILED: " + escapeForTerminal(moved.error().description()) + "\n");
        return 1;
    }
    // Asks again instead of taking the move's success as arrival. For a move to Space 5, a list
    // holding 5 anywhere gives moved=true; a list of only 3 gives moved=false, still with status
    // 0.
    const std::vector<CGSSpaceID> after = SpaceManager::spacesFor(windowID);
    const bool arrived = std::find(after.begin(), after.end(), spaceID) != after.end();
    writeOut("after:  wid=" + wid + " is on spaces=" + formatIDList(after) + "\n");
    writeOut(std::string("moved=") + (arrived ? "true" : "false") + "\n");
    return 0;
}

} // namespace vantorel
