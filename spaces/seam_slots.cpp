// The seam slots of the Space model: the window server, accessibility and our
// own windows as installed at start-up. Until one is installed, a null
// implementation answers "nothing" to every question.

#include "common/installed.h"
#include "spaces/accessibility.h"
#include "spaces/own_windows.h"
#include "spaces/window_server.h"

namespace vantorel {

namespace {

// Zeros and empty optionals are the answers. An empty optional, unlike an empty list, lets
// SpaceManager::readSpacesPerDisplay() report that the display list could not be had.
class NullWindowServer final : public WindowServer {
  public:
    CGSConnectionID mainConnectionID() override { return 0; }
    std::optional<Value> copyManagedDisplaySpaces(CGSConnectionID) override { return {}; }
    CGSSpaceID getActiveSpace(CGSConnectionID) override { return 0; }
    std::optional<Value> copySpacesForWindows(CGSConnectionID, int, const Value&) override {
        return {};
    }
    CGSSpaceType spaceGetType(CGSConnectionID, CGSSpaceID) override { return 0; }
    std::optional<std::string> spaceCopyName(CGSConnectionID, CGSSpaceID) override { return {}; }
    std::optional<Value> copyWindowInfo(uint32_t, CGWindowID) override { return {}; }
};

// Calls not overridden here keep the behaviour Accessibility itself gives them.
class NullAccessibility final : public Accessibility {
  public:
    std::optional<int32_t> frontmostApplicationPID() override { return {}; }
    // Succeeds even here, since the process id alone makes the element; only reading from it
    // fails.
    AXElement createApplication(int32_t pid) override {
        return {AXElement::Kind::application, static_cast<uint64_t>(pid)};
    }
    // The error code is the whole answer: the output argument is left untouched, so a caller must
    // check the code before using it.
    AXError copyAttributeValue(const AXElement&, const std::string&, AXValue&) override {
        return kAXErrorAPIDisabled;
    }
    AXError getWindow(const AXElement&, uint32_t&) override { return kAXErrorAPIDisabled; }
};

class NoOwnWindows final : public OwnWindows {
  public:
    void bringToFront(CGWindowID) override {}
};

// The slots below take the addresses of these objects, so they have static storage: a seam can
// fall back to its default at any time while the program runs.
NullWindowServer nullWindowServer;
NullAccessibility nullAccessibility;
NoOwnWindows noOwnWindows;

} // namespace

VANTOREL_SEAM_SLOT(WindowServer, windowServer, installWindowServer, &nullWindowServer)

VANTOREL_SEAM_SLOT(Accessibility, accessibility, installAccessibility, &nullAccessibility)

VANTOREL_SEAM_SLOT(OwnWindows, ownWindows, installOwnWindows, &noOwnWindows)

} // namespace vantorel
