/*
 * Answers window and Space queries from public members that a test can change between calls.
 * Setting reachable to false makes each query report failure, which differs from a successful
 * answer that finds nothing. The listing, the focus and the facts by id are separate members, so a
 * change to one must be repeated in the others where they should agree.
 */
#pragma once
// A fake window system: two displays whose Space ids differ from their
// positions, windows on several Spaces, a focus and a hit test answered from
// plain members, every call counted.

#include "spaces/window_system.h"

#include <map>

namespace vantorel::test {

class FakeWindowSystem : public WindowSystem {
  public:
    bool reachable = true;
    // Space 93 is the first on its display but the third overall, so code that confuses an id with
    // either position gets a wrong answer.
    std::vector<DisplayEntry> shown = {
        {"HEADLESS-1", {{41, "mail"}, {17, ""}}, 17},
        {"HEADLESS-2", {{93, "web"}}, 93},
    };
    CGSSpaceID active = 93;
    std::vector<WindowListing> listed = {
        {700, 11, 0, 400, 300, 1, "Mail", "Inbox", {41}},
        {701, 12, 0, 400, 300, 1, "Web", "News", {41, 17, 93}},
    };
    // Has no frame, unlike the entry for the same window in byID.
    std::optional<WindowFacts> focus = WindowFacts{701, 12, "News", std::nullopt};
    std::map<CGWindowID, WindowFacts> byID = {
        {700, {700, 11, "Inbox", Rect{10, 20, 400, 300}}},
        {701, {701, 12, "News", Rect{500, 20, 400, 300}}},
    };
    int focusReads = 0, windowReads = 0, hitTests = 0;
    std::chrono::milliseconds lastTimeout{0};

    std::optional<std::vector<DisplayEntry>> displays() override {
        return reachable ? std::optional(shown) : std::nullopt;
    }
    CGSSpaceID activeSpace() override { return reachable ? active : 0; }
    std::optional<std::vector<CGSSpaceID>> spacesOf(CGWindowID window) override {
        if (!reachable)
            return std::nullopt;
        for (const WindowListing& w : listed)
            if (w.windowID == window)
                return w.spaceIDs;
        // An unknown window is on no Space; std::nullopt is kept for the unreachable case.
        return std::vector<CGSSpaceID>{};
    }
    std::optional<std::vector<WindowListing>> windows(bool withNames) override {
        if (!reachable)
            return std::nullopt;
        std::vector<WindowListing> out = listed;
        // Clears the names in the copy only, so a later call with names still has them.
        if (!withNames)
            for (WindowListing& w : out)
                w.ownerName = w.title = {};
        return out;
    }
    Result<std::optional<WindowFacts>, Unreachable> focusedWindow() override {
        // Counted before the reachable check, so failed reads count as well.
        ++focusReads;
        if (!reachable)
            return Failed{Unreachable{}};
        return focus;
    }
    Result<std::optional<WindowFacts>, Unreachable>
    windowAt(double x, double y, std::chrono::milliseconds timeout) override {
        ++hitTests;
        lastTimeout = timeout;
        if (!reachable)
            return Failed{Unreachable{}};
        // The map runs in ascending id order, so where frames overlap the lowest id wins. With the
        // defaults, (100, 100) hits 700 and (450, 100) falls between the two windows.
        for (const auto& [id, facts] : byID)
            if (facts.frame && facts.frame->contains(x, y))
                return std::optional(facts);
        return std::optional<WindowFacts>();
    }
    Result<std::optional<WindowFacts>, Unreachable> window(CGWindowID window) override {
        ++windowReads;
        if (!reachable)
            return Failed{Unreachable{}};
        const auto it = byID.find(window);
        return it == byID.end() ? std::optional<WindowFacts>() : std::optional(it->second);
    }
};

} // namespace vantorel::test
