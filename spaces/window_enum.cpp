/*
 * Turns the window server's list into WindowRecords, keeping ordinary windows that lie on a Space.
 * There are two roads: the ready-made listing, filtered by chosen(), and, where the server gives
 * none, the dictionary list, filtered by record(), which looks up each window's Spaces separately.
 * read(), requestAll() and among() try the first and fall back to the second; all() and the
 * grouping functions build on read(). Both filters must keep the same windows, or the result would
 * depend on the road taken.
 */
#include "spaces/window_enum.h"

#include "spaces/space_model.h"

#include <algorithm>

namespace vantorel::WindowEnum {

namespace {

// Null both for a missing key and for a value that is not a number, so callers need one test.
const Number* numberAt(const Value& dict, const char* key) {
    const Value* v = dict.find(key);
    return v ? v->number() : nullptr;
}

std::string stringAt(const Value& dict, const char* key) {
    const Value* v = dict.find(key);
    return v && v->string() ? *v->string() : std::string();
}

} // namespace

// A window that lacks its size or alpha is turned down. The size limit is inclusive, the alpha
// limit is not: 100 by 100 passes, an alpha of exactly 0.1 does not.
bool isUserSized(const Value& window) {
    const Value* bounds = window.find(cgkey::bounds);
    if (!bounds || !bounds->dict())
        return false;
    const Number* width = numberAt(*bounds, "Width");
    const Number* height = numberAt(*bounds, "Height");
    const Number* alpha = numberAt(window, cgkey::alpha);
    if (!width || !height || !alpha)
        return false;
    return width->toDouble() >= 100 && height->toDouble() >= 100 && alpha->toDouble() > 0.1;
}

std::vector<CGSSpaceID> spacesFor(CGWindowID windowID) {
    return SpaceManager::spacesFor(windowID);
}

std::optional<WindowRecord> record(const Value& window) {
    // Cheap dictionary tests first; the window server is asked for Spaces last.
    const Number* layer = numberAt(window, cgkey::layer);
    // Layer 0 is the normal one; an entry without a whole-number layer is left out too.
    if (!layer || !layer->isInteger() || layer->toI64() != 0)
        return std::nullopt;
    const Number* number = numberAt(window, cgkey::number);
    if (!number)
        return std::nullopt;
    const Number* pid = numberAt(window, cgkey::ownerPID);
    if (!pid)
        return std::nullopt;
    if (!isUserSized(window))
        return std::nullopt;

    WindowRecord r;
    r.windowID = number->toU32();
    r.pid = pid->toI32();
    r.ownerName = stringAt(window, cgkey::ownerName);
    r.title = stringAt(window, cgkey::name);
    r.appID = stringAt(window, cgkey::appID);
    r.spaceIDs = spacesFor(r.windowID);
    // A window on no Space is left out, even if it passed every other test.
    if (r.spaceIDs.empty())
        return std::nullopt;
    return r;
}

namespace {

uint32_t listOptions(bool withNames) {
    return kCGWindowListExcludeDesktopElements | (withNames ? 0 : kWindowListWithoutNames);
}

// The records of the windows `wanted` accepts (by default all): its test
// comes before record(), which asks the window server for Spaces.
std::vector<WindowRecord> records(const std::optional<Value>& list,
                                  const std::function<bool(CGWindowID)>& wanted = nullptr) {
    // A list that failed to arrive gives an empty result here; read() tests for that beforehand to
    // tell the two apart.
    if (!list || !isListOfDicts(*list))
        return {};
    std::vector<WindowRecord> out;
    for (const Value& window : *list->list()) {
        if (wanted) {
            const Number* number = numberAt(window, cgkey::number);
            if (!number || !wanted(number->toU32()))
                continue;
        }
        if (auto r = record(window))
            out.push_back(std::move(*r));
    }
    return out;
}

} // namespace

namespace {

// The same choice as record() makes of a dictionary.
std::vector<WindowRecord> chosen(std::vector<WindowListing> listed) {
    std::vector<WindowRecord> out;
    out.reserve(listed.size());
    for (WindowListing& w : listed) {
        // record()'s and isUserSized()'s tests turned round: a limit changed here must change
        // there as well.
        if (w.layer != 0 || !w.pid || w.width < 100 || w.height < 100 || w.alpha <= 0.1 ||
            w.spaceIDs.empty())
            continue;
        // The values follow WindowRecord's member order. Owner name and title are both strings, so
        // swapping them would still compile.
        out.push_back({w.windowID, *w.pid, std::move(w.ownerName), std::move(w.title),
                       std::move(w.spaceIDs), std::move(w.appID)});
    }
    return out;
}

} // namespace

std::optional<std::vector<WindowRecord>> read(bool withNames) {
    // An empty listing is an answer and is returned as such; only a missing one leads to the
    // dictionaries.
    if (std::optional<std::vector<WindowListing>> listed = windowServer().listWindows(withNames))
        return chosen(std::move(*listed));
    const std::optional<Value> list = windowServer().copyWindowInfo(listOptions(withNames), 0);
    if (!list || !isListOfDicts(*list))
        return std::nullopt;
    return records(list);
}

std::vector<WindowRecord> all(bool withNames) {
    return read(withNames).value_or(std::vector<WindowRecord>{});
}

std::function<std::vector<WindowRecord>()> requestAll(bool withNames) {
    // The capture sends the request while requestAll() runs, not when the returned function is
    // called. Call that function once: the default requestWindowListing() moves its list out on
    // the first call.
    return [listed = windowServer().requestWindowListing(withNames), withNames] {
        if (std::optional<std::vector<WindowListing>> list = listed())
            return chosen(std::move(*list));
        // The fallback has no early request: the dictionaries are fetched only now.
        return records(windowServer().copyWindowInfo(listOptions(withNames), 0));
    };
}

std::vector<WindowRecord> among(const std::vector<CGWindowID>& windows, bool withNames) {
    if (std::optional<std::vector<WindowListing>> listed =
            windowServer().listWindowsAmong(windows, withNames))
        return chosen(std::move(*listed));
    // The whole list is fetched here, but the id test runs before record(), so Spaces are looked
    // up for the wanted windows alone.
    return records(windowServer().copyWindowInfo(listOptions(withNames), 0), [&](CGWindowID id) {
        return std::find(windows.begin(), windows.end(), id) != windows.end();
    });
}

std::optional<std::vector<CGWindowID>> order() {
    return windowServer().windowOrder();
}

std::optional<WindowsBySpace> readGroupedBySpace(bool withNames) {
    const std::optional<std::vector<WindowRecord>> records = read(withNames);
    if (!records)
        return std::nullopt;
    WindowsBySpace groups;
    // A window on several Spaces is copied into each group: one on Spaces 3 and 5 appears under
    // both. Walking the records in order keeps each group in the list's order.
    for (const WindowRecord& r : *records)
        for (CGSSpaceID id : r.spaceIDs)
            groups[id].push_back(r);
    return groups;
}

WindowsBySpace groupedBySpace(bool withNames) {
    return readGroupedBySpace(withNames).value_or(WindowsBySpace{});
}

} // namespace vantorel::WindowEnum
