/*
 * Asks the window server about displays and Spaces and turns its loosely typed answers into plain
 * structs and id lists. SpaceManager sends its questions over the one connection from conn() and
 * checks the shape of what comes back. The display list then goes through DisplayParse, which
 * takes it entry by entry and asks the window server once more for the type of each Space.
 */
#include "spaces/space_model.h"

#include <algorithm>

namespace vantorel {

namespace DisplayParse {

// Gives 0 when the nested dictionary or its numeric id is absent or of another type.
CGSSpaceID currentID(const Value& display) {
    const Value* current = display.find("Current Space");
    if (!current || !current->dict())
        return 0;
    const Value* id = current->find("ManagedSpaceID");
    if (!id || !id->number())
        return 0;
    return id->number()->toU64();
}

// Only the identifier is required: without it the display is dropped, while one with missing or
// malformed Spaces is kept with an empty list.
std::optional<DisplaySpaces> parseOne(const Value& display, CGSConnectionID conn) {
    const Value* identifier = display.find("Display Identifier");
    if (!identifier || !identifier->string())
        return std::nullopt;

    DisplaySpaces out;
    out.displayUUID = *identifier->string();
    out.currentSpaceID = currentID(display);

    const Value* spaces = display.find("Spaces");
    if (spaces && isListOfDicts(*spaces)) {
        for (const Value& space : *spaces->list()) {
            // A Space without a numeric id is skipped, since its type is looked up by that id; a
            // missing uuid just leaves the field empty.
            const Value* id = space.find("ManagedSpaceID");
            if (!id || !id->number())
                continue;
            SpaceInfo info;
            info.id = id->number()->toU64();
            if (const Value* uuid = space.find("uuid"); uuid && uuid->string())
                info.uuid = *uuid->string();
            info.type = windowServer().spaceGetType(conn, info.id);
            out.spaces.push_back(std::move(info));
        }
    }
    return out;
}

std::vector<DisplaySpaces> parse(const Value::List& displays, CGSConnectionID conn) {
    std::vector<DisplaySpaces> out;
    for (const Value& display : displays)
        if (auto parsed = parseOne(display, conn))
            out.push_back(std::move(*parsed));
    return out;
}

} // namespace DisplayParse

namespace SpaceManager {

// The first answer is kept for good, even a 0, so the window server must be installed before the
// first query here.
CGSConnectionID conn() {
    static const CGSConnectionID id = windowServer().mainConnectionID();
    return id;
}

std::optional<std::vector<DisplaySpaces>> readSpacesPerDisplay() {
    const CGSConnectionID c = conn();
    std::optional<Value> displays = windowServer().copyManagedDisplaySpaces(c);
    if (!displays || !isListOfDicts(*displays))
        return std::nullopt;
    return DisplayParse::parse(*displays->list(), c);
}

std::vector<DisplaySpaces> listSpacesPerDisplay() {
    return readSpacesPerDisplay().value_or(std::vector<DisplaySpaces>{});
}

CGSSpaceID activeSpaceID() {
    return windowServer().getActiveSpace(conn());
}

std::vector<CGSSpaceID> spacesFor(CGWindowID windowID) {
    const Value request(Value::List{Value(Number(uint64_t{windowID}))});
    std::optional<Value> answer =
        windowServer().copySpacesForWindows(conn(), kCGSAllSpacesMask, request);
    if (!answer || !answer->list())
        return {};
    const Value::List& list = *answer->list();
    // One element that is no number voids the whole answer: a list of 3 and a string gives no
    // Spaces, not a partial list.
    if (!std::all_of(list.begin(), list.end(), [](const Value& v) { return v.number(); }))
        return {};
    std::vector<CGSSpaceID> ids;
    ids.reserve(list.size());
    for (const Value& v : list)
        ids.push_back(v.number()->toU64());
    return ids;
}

std::optional<std::string> spaceName(CGSSpaceID space) {
    std::optional<std::string> name = windowServer().spaceCopyName(conn(), space);
    if (!name || name->empty())
        return std::nullopt;
    return name;
}

std::vector<CGSSpaceID> ordinalSpaceIDs(const std::vector<DisplaySpaces>& displays) {
    std::vector<CGSSpaceID> ids;
    for (const DisplaySpaces& display : displays)
        for (const SpaceInfo& space : display.spaces)
            ids.push_back(space.id);
    return ids;
}

int displayNumber(std::size_t position) {
    return static_cast<int>(position) + 1;
}

// With Spaces 3 and 7 on one display and 9 on the next, 9 comes third in ordinalSpaceIDs() but is
// number 1 here, from position 0.
int spaceNumberOnDisplay(std::size_t position) {
    return static_cast<int>(position) + 1;
}

} // namespace SpaceManager

std::string formatIDList(const std::vector<CGSSpaceID>& ids) {
    std::string out = "[";
    for (size_t i = 0; i < ids.size(); ++i) {
        if (i)
            out += ", ";
        out += std::to_string(ids[i]);
    }
    out += "]";
    return out;
}

} // namespace vantorel
