/*
 * Checks how the focused window is found through a scripted accessibility layer. The lookup goes
 * from the frontmost process to its focused window and on to that window's number, and each stage
 * has its own failure. The title is optional and becomes empty when it cannot be had. The fake is
 * consulted on each call, so a test can change one field and ask again.
 */
#include "spaces/window_source.h"
#include "tests/fakes/fake_platform.h"

#include <gtest/gtest.h>

using namespace vantorel;
using vantorel::test::FakePlatform;
using Failure = WindowSource::Failure;

TEST(WindowSourceTest, FindsTheFocusedWindow) {
    FakePlatform fake;
    fake.ax.frontmost = 501;
    fake.ax.focusedValue = AXElement{AXElement::Kind::window, 77};
    fake.ax.windowNumber = 8123;
    fake.ax.titleValue = std::string("Inbox");

    auto got = WindowSource::focused();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->pid, 501);
    EXPECT_EQ(got->windowID, 8123u);
    EXPECT_EQ(got->title, "Inbox");

    fake.ax.titleError = kAXErrorNoValue;
    ASSERT_TRUE(WindowSource::focused());
    EXPECT_EQ(WindowSource::focused()->title, "");
    // The error is cleared first, so that the empty title now comes from a value of the wrong
    // kind.
    fake.ax.titleError = kAXErrorSuccess;
    fake.ax.titleValue = AXElement{AXElement::Kind::window, 1};
    EXPECT_EQ(WindowSource::focused()->title, "");
}

TEST(WindowSourceTest, ReportsEachFailureWithItsPrintedForm) {
    struct Case {
        const char* what;
        std::optional<int32_t> frontmost;
        AXError focusedError;
        AXValue focusedValue;
        AXError windowError;
        uint32_t windowNumber;
        std::string printed;
    };
    const AXValue win = AXElement{AXElement::Kind::window, 77};
    // Each row breaks one stage and leaves the others sound. A successful call is not enough: a
    // missing value, a value of another kind or a window number of 0 still counts as a failure.
    // Pids are printed signed, as -7 shows.
    const Case cases[] = {
        {"nothing frontmost", std::nullopt, 0, win, 0, 1, "noFrontmostApp"},
        {"permission missing", 501, kAXErrorAPIDisabled, win, 0, 1, "axDenied"},
        {"no focused window", 501, kAXErrorNoValue, std::monostate{}, 0, 1,
         "noFocusedWindow(pid: 501)"},
        {"success without value", 502, 0, std::monostate{}, 0, 1, "noFocusedWindow(pid: 502)"},
        {"value of another kind", 503, 0, std::string("text"), 0, 1, "noFocusedWindow(pid: 503)"},
        {"window number unreadable", 504, 0, win, kAXErrorFailure, 1,
         "windowIDUnavailable(pid: 504)"},
        {"window number 0", -7, 0, win, 0, 0, "windowIDUnavailable(pid: -7)"},
    };
    for (const Case& c : cases) {
        // A fresh fake for each row keeps one row's errors out of the next.
        FakePlatform fake;
        fake.ax.frontmost = c.frontmost;
        fake.ax.focusedError = c.focusedError;
        fake.ax.focusedValue = c.focusedValue;
        fake.ax.windowError = c.windowError;
        fake.ax.windowNumber = c.windowNumber;
        auto got = WindowSource::focused();
        ASSERT_FALSE(got) << c.what;
        EXPECT_EQ(got.error().printed(), c.printed) << c.what;
    }
}
