/*
 * Turns a WindowSystem's typed answers into the dictionaries and lists read through WindowServer.
 * The two free functions only build values; the methods query the window system anew on every call
 * and keep nothing in between, so two calls can see different desktops. A display or window list
 * that could not be read comes back as an empty optional, distinct from an empty list.
 */
#include "spaces/window_server_adapter.h"

namespace vantorel {

Value::Dict windowDictionary(const WindowListing& w, bool withNames) {
    Value::Dict d;
    d.emplace(cgkey::layer, Value(w.layer));
    d.emplace(cgkey::number, Value(uint64_t{w.windowID}));
    // Tests whether a pid is known, not whether it is nonzero: an unknown owner leaves the key
    // out.
    if (w.pid)
        d.emplace(cgkey::ownerPID, Value(int64_t{*w.pid}));
    // The size alone: the list is read without places.
    d.emplace(cgkey::bounds, Value::Dict{{"Width", Value(w.width)}, {"Height", Value(w.height)}});
    d.emplace(cgkey::alpha, Value(w.alpha));
    if (withNames && !w.ownerName.empty())
        d.emplace(cgkey::ownerName, w.ownerName);
    if (withNames && !w.title.empty())
        d.emplace(cgkey::name, w.title);
    if (withNames && !w.appID.empty())
        d.emplace(cgkey::appID, w.appID);
    return d;
}

Value displayDictionaries(const std::vector<DisplayEntry>& displays) {
    Value::List out;
    for (const DisplayEntry& display : displays) {
        Value::List spaces;
        for (const SpaceEntry& space : display.spaces)
            spaces.push_back(Value::Dict{{"ManagedSpaceID", Value(space.id)}});
        Value::Dict d{{"Display Identifier", display.identifier}, {"Spaces", std::move(spaces)}};
        // 0 means the shown Space is unknown; the key is then absent rather than holding an id no
        // Space has.
        if (display.current)
            d.emplace("Current Space", Value::Dict{{"ManagedSpaceID", Value(display.current)}});
        out.emplace_back(std::move(d));
    }
    return Value(std::move(out));
}

std::optional<Value> WindowServerAdapter::copyManagedDisplaySpaces(CGSConnectionID) {
    const std::optional<std::vector<DisplayEntry>> displays = system_.displays();
    if (!displays)
        return std::nullopt;
    return displayDictionaries(*displays);
}

CGSSpaceID WindowServerAdapter::getActiveSpace(CGSConnectionID) {
    return system_.activeSpace();
}

// Joins the Spaces of all the ids in one flat list, repeats kept: windows on Spaces {1, 2} and {2}
// give [1, 2, 2]. Which window a Space came from is lost. The mask has no effect.
std::optional<Value> WindowServerAdapter::copySpacesForWindows(CGSConnectionID, int,
                                                               const Value& windowIDs) {
    if (!windowIDs.list())
        return std::nullopt;
    Value::List out;
    for (const Value& id : *windowIDs.list()) {
        if (!id.number())
            continue;
        const std::optional<std::vector<CGSSpaceID>> spaces =
            system_.spacesOf(id.number()->toU32());
        if (!spaces) {
            // A failed read of the only id is reported; among several, that window is skipped so
            // the others still count.
            if (windowIDs.list()->size() == 1)
                return std::nullopt;
            continue;
        }
        for (CGSSpaceID space : *spaces)
            out.emplace_back(space);
    }
    return Value(std::move(out));
}

// A failed read, an unknown id and an unnamed Space all give the same empty optional.
std::optional<std::string> WindowServerAdapter::spaceCopyName(CGSConnectionID, CGSSpaceID space) {
    const std::optional<std::vector<DisplayEntry>> displays = system_.displays();
    if (!displays)
        return std::nullopt;
    for (const DisplayEntry& display : *displays)
        for (const SpaceEntry& entry : display.spaces)
            if (entry.id == space)
                return entry.name.empty() ? std::nullopt : std::optional(entry.name);
    return std::nullopt;
}

std::optional<Value> WindowServerAdapter::copyWindowInfo(uint32_t options, CGWindowID) {
    const bool withNames = (options & kWindowListWithoutNames) == 0;
    const std::optional<std::vector<WindowListing>> listed = system_.windows(withNames);
    if (!listed)
        return std::nullopt;
    Value::List out;
    out.reserve(listed->size());
    for (const WindowListing& w : *listed)
        out.emplace_back(windowDictionary(w, withNames));
    return Value(std::move(out));
}

} // namespace vantorel
