// The permission prompts over a fake host: which calls are made, in which
// order, and what is logged.

#include "services/permission_prompts.h"
#include "tests/fakes/fake_services.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vantorel::test {
namespace {

using ::testing::ElementsAreArray;

// Records every call; answers with the grants it was given.
struct FakePermissions : Permissions {
    // All refused by default; the second test relies on this to get both log lines.
    bool trusted = false, preflight = false, request = false;
    std::vector<std::string> calls;

    bool isProcessTrusted(bool prompt) override {
        // The flag is kept in the recorded text, so a check made without prompting would show up
        // as a mismatch in each case.
        calls.push_back(prompt ? "trusted(prompt)" : "trusted");
        return trusted;
    }
    bool preflightListenEventAccess() override {
        calls.push_back("preflight");
        return preflight;
    }
    bool requestListenEventAccess() override {
        calls.push_back("request");
        return request;
    }
    // Installed for the object's lifetime, so the code under test reaches this host without being
    // handed it. The destructor clears the pointer again so that a destroyed host is not called.
    // Two must not be alive at once, as the first to go would uninstall the other.
    FakePermissions() { installPermissions(this); }
    ~FakePermissions() override { installPermissions(nullptr); }
};

constexpr const char* kAccessibilityLine = "error general: Accessibility not granted; asked macOS "
                                           "to prompt (relaunch VNT after allowing)";
constexpr const char* kInputLine = "error general: Input Monitoring not granted; asked macOS to "
                                   "prompt (relaunch VNT after allowing)";

TEST(PermissionPrompts, PromptsOnlyForWhatIsMissingAndLogsAccessibilityFirst) {
    struct Case {
        const char* name;
        bool trusted, preflight, request;
        std::vector<std::string> calls;
        std::vector<std::string> lines;
    };
    // Accessibility is checked and prompted for in one call, so it appears in each list. Input
    // Monitoring takes two: preflight only looks, and request follows only when preflight said no.
    const std::vector<Case> cases = {
        {"both granted", true, true, false, {"trusted(prompt)", "preflight"}, {}},
        {"input monitoring missing",
         true,
         false,
         false,
         {"trusted(prompt)", "preflight", "request"},
         {kInputLine}},
        // The request would say yes: it must not be made at all.
        {"accessibility missing",
         false,
         true,
         true,
         {"trusted(prompt)", "preflight"},
         {kAccessibilityLine}},
        {"both missing",
         false,
         false,
         false,
         {"trusted(prompt)", "preflight", "request"},
         {kAccessibilityLine, kInputLine}},
        // The prompt grants it: nothing to log.
        {"input monitoring granted by the prompt",
         true,
         false,
         true,
         {"trusted(prompt)", "preflight", "request"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new log and host for each case, so that calls and lines do not carry over.
        CapturingLog log;
        FakePermissions host;
        host.trusted = c.trusted;
        host.preflight = c.preflight;
        host.request = c.request;
        PermissionPrompts::request();
        EXPECT_THAT(host.calls, ElementsAreArray(c.calls));
        EXPECT_THAT(log.lines(), ElementsAreArray(c.lines));
    }
}

// Both prompts are up before the first line is logged.
TEST(PermissionPrompts, AsksBothBeforeLoggingEither) {
    CapturingLog log;
    struct Host : FakePermissions {
        CapturingLog* log = nullptr;
        // 99 is a count the log cannot have here, so if the request is never made the check for 0
        // fails.
        size_t linesAtRequest = 99;
        bool requestListenEventAccess() override {
            // Accessibility has already been refused at this point. A line logged right after that
            // answer would make this 1 instead of 0.
            linesAtRequest = log->lines().size();
            return FakePermissions::requestListenEventAccess();
        }
    } host;
    host.log = &log;
    PermissionPrompts::request();
    EXPECT_EQ(host.linesAtRequest, 0u);
    EXPECT_EQ(log.lines().size(), 2u);
}

} // namespace
} // namespace vantorel::test
