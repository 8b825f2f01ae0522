#pragma once
// Small fakes of the window-server and accessibility seams for unit tests.
// Space ids are chosen apart from positions so that a mix-up shows.

#include "spaces/accessibility.h"
#include "spaces/window_server.h"

#include <atomic>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::test {

inline constexpr CGSConnectionID kFakeConn = 0x5EED;

class FakeWindowServer : public WindowServer {
  public:
    std::optional<Value> displays;
    CGSSpaceID active = 0;
    std::map<CGSSpaceID, CGSSpaceType> types;
    std::map<CGSSpaceID, std::string> names;
    // Window id to the Spaces it lies on; a window not here gets an empty list.
    std::map<CGWindowID, std::vector<CGSSpaceID>> windowSpaces;
    std::optional<Value> windowList;
    // When set, windowOrder() answers it; else it cannot tell the order alone.
    std::optional<std::vector<CGWindowID>> order;
    // When set, copySpacesForWindows answers this verbatim.
    std::optional<std::optional<Value>> spacesAnswer;
    // When not empty, successive copySpacesForWindows calls answer these in
    // turn; the last one repeats.
    std::vector<std::vector<CGSSpaceID>> spacesSequence;

    std::atomic<int> connectionCalls{0};
    int spacesCalls = 0;
    std::vector<CGSConnectionID> connsSeen;

    CGSConnectionID mainConnectionID() override {
        ++connectionCalls;
        return kFakeConn;
    }
    std::optional<Value> copyManagedDisplaySpaces(CGSConnectionID conn) override {
        connsSeen.push_back(conn);
        return displays;
    }
    CGSSpaceID getActiveSpace(CGSConnectionID conn) override {
        connsSeen.push_back(conn);
        return active;
    }
    std::optional<Value> copySpacesForWindows(CGSConnectionID conn, int mask,
                                              const Value& ids) override {
        connsSeen.push_back(conn);
        ++spacesCalls;
        lastMask = mask;
        if (spacesAnswer)
            return *spacesAnswer;
        if (!spacesSequence.empty()) {
            Value::List out;
            for (CGSSpaceID s : spacesSequence.front())
                out.emplace_back(s);
            if (spacesSequence.size() > 1)
                spacesSequence.erase(spacesSequence.begin());
            return Value(std::move(out));
        }
        Value::List out;
        for (const Value& id : *ids.list())
            if (auto it = windowSpaces.find(id.number()->toU32()); it != windowSpaces.end())
                for (CGSSpaceID s : it->second)
                    out.emplace_back(s);
        return Value(std::move(out));
    }
    CGSSpaceType spaceGetType(CGSConnectionID conn, CGSSpaceID space) override {
        connsSeen.push_back(conn);
        auto it = types.find(space);
        return it == types.end() ? 0 : it->second;
    }
    std::optional<std::string> spaceCopyName(CGSConnectionID, CGSSpaceID space) override {
        auto it = names.find(space);
        if (it == names.end())
            return std::nullopt;
        return it->second;
    }
    std::optional<Value> copyWindowInfo(uint32_t options, CGWindowID relativeTo) override {
        lastOptions = options;
        lastRelativeTo = relativeTo;
        return windowList;
    }

    std::optional<std::vector<CGWindowID>> windowOrder() override { return order; }

    int lastMask = -1;
    uint32_t lastOptions = 0;
    CGWindowID lastRelativeTo = 99;
};

// Accessibility in two parts. The focused window, as the focused-window lookup reads it
// through the frontmost application. And the elements on screen that the hit test finds
// (AXElement::Kind::other, by ref), each with a role and a parent and, for windows, a frame,
// pid, number and title.
class FakeAccessibility : public Accessibility {
  public:
    std::optional<int32_t> frontmost;
    AXError focusedError = kAXErrorSuccess;
    AXValue focusedValue;
    AXError titleError = kAXErrorSuccess;
    AXValue titleValue;
    AXError windowError = kAXErrorSuccess;
    uint32_t windowNumber = 0;

    struct Node {
        std::string role = "AXGroup";
        std::optional<uint64_t> parent;
        std::optional<Rect> frame;
        int32_t pid = 0;
        uint32_t windowID = 0;
        std::optional<std::string> title;
    };
    std::map<uint64_t, Node> nodes;
    std::optional<uint64_t> atPoint; // the element hit; none: the hit test fails
    // Every request but the time-outs, so that a test sees none was made.
    int requests = 0;
    std::vector<float> timeouts;

    static AXElement element(uint64_t ref) { return {AXElement::Kind::other, ref}; }
    static Node node(std::string role, std::optional<uint64_t> parent) {
        Node n;
        n.role = std::move(role);
        n.parent = parent;
        return n;
    }

    std::optional<int32_t> frontmostApplicationPID() override { return frontmost; }
    AXElement createApplication(int32_t pid) override {
        return {AXElement::Kind::application, static_cast<uint64_t>(pid)};
    }
    AXError copyAttributeValue(const AXElement& element, const std::string& attribute,
                               AXValue& value) override {
        ++requests;
        if (element.kind == AXElement::Kind::other)
            return nodeAttribute(element.ref, attribute, value);
        if (attribute == axattr::focusedWindow && element.kind == AXElement::Kind::application) {
            value = focusedValue;
            return focusedError;
        }
        if (attribute == axattr::title && element.kind == AXElement::Kind::window) {
            value = titleValue;
            return titleError;
        }
        return kAXErrorAttributeUnsupported;
    }
    AXError getWindow(const AXElement& element, uint32_t& windowID) override {
        ++requests;
        if (element.kind == AXElement::Kind::other) {
            windowID = nodes.count(element.ref) ? nodes.at(element.ref).windowID : 0;
            return kAXErrorSuccess;
        }
        windowID = windowNumber;
        return windowError;
    }
    AXError setMessagingTimeout(const AXElement&, float seconds) override {
        timeouts.push_back(seconds);
        return kAXErrorSuccess;
    }
    AXError copyElementAtPosition(const AXElement& element, float, float,
                                  AXElement& found) override {
        ++requests;
        if (element.kind != AXElement::Kind::systemWide || !atPoint)
            return kAXErrorCannotComplete;
        found = FakeAccessibility::element(*atPoint);
        return kAXErrorSuccess;
    }
    AXError getPid(const AXElement& element, int32_t& pid) override {
        ++requests;
        const auto it = nodes.find(element.ref);
        if (element.kind != AXElement::Kind::other || it == nodes.end() || !it->second.pid)
            return kAXErrorFailure;
        pid = it->second.pid;
        return kAXErrorSuccess;
    }

  private:
    AXError nodeAttribute(uint64_t ref, const std::string& attribute, AXValue& value) const {
        const auto it = nodes.find(ref);
        if (it == nodes.end())
            return kAXErrorCannotComplete;
        const Node& n = it->second;
        if (attribute == axattr::role)
            value = n.role;
        else if (attribute == axattr::parent && n.parent)
            value = element(*n.parent);
        else if (attribute == axattr::position && n.frame)
            value = AXPoint{n.frame->x, n.frame->y};
        else if (attribute == axattr::size && n.frame)
            value = AXSize{n.frame->width, n.frame->height};
        else if (attribute == axattr::title && n.title)
            value = *n.title;
        else
            return kAXErrorNoValue;
        return kAXErrorSuccess;
    }
};

// Installs the fakes for one test and restores the null platform after it.
struct FakePlatform {
    FakeWindowServer server;
    FakeAccessibility ax;
    FakePlatform() {
        installWindowServer(&server);
        installAccessibility(&ax);
    }
    ~FakePlatform() {
        installWindowServer(nullptr);
        installAccessibility(nullptr);
    }
};

// A display as the window server lists it, `current` (by default its first
// Space) shown.
inline Value fakeDisplay(const std::string& identifier, const std::vector<CGSSpaceID>& ids,
                         std::optional<CGSSpaceID> current = std::nullopt) {
    Value::List spaces;
    for (CGSSpaceID id : ids)
        spaces.emplace_back(Value::Dict{{"ManagedSpaceID", Value(id)}});
    Value::Dict d{{"Display Identifier", Value(identifier)}, {"Spaces", Value(std::move(spaces))}};
    if (!current && !ids.empty())
        current = ids.front();
    if (current)
        d.emplace("Current Space", Value::Dict{{"ManagedSpaceID", Value(*current)}});
    return d;
}

// An ordinary "Editor" window of process 501 as the window list gives it.
inline Value fakeWindow(CGWindowID id, const std::string& title) {
    return Value::Dict{
        {cgkey::layer, Value(0)},
        {cgkey::number, Value(uint64_t{id})},
        {cgkey::ownerPID, Value(501)},
        {cgkey::bounds,
         Value::Dict{
             {"X", Value(0)}, {"Y", Value(0)}, {"Width", Value(400)}, {"Height", Value(300)}}},
        {cgkey::alpha, Value(1.0)},
        {cgkey::ownerName, Value("Editor")},
        {cgkey::name, Value(title)},
    };
}

} // namespace vantorel::test
