#include "services/links.h"
#include "services/web_url.h"
#include "tests/fakes/fake_services.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace vantorel;

namespace {

class FakeOpener : public UrlOpener {
  public:
    bool answer = true;
    std::vector<std::string> opened;
    bool open(const std::string& url) override {
        opened.push_back(url);
        return answer;
    }
    FakeOpener() { installUrlOpener(this); }
    ~FakeOpener() override { installUrlOpener(nullptr); }
};

struct Alert {
    std::string message, informative;
    AlertStyle style;
    bool operator==(const Alert&) const = default;
};

class FakeAlerts : public AlertPresenter {
  public:
    std::vector<Alert> shown;
    void show(const std::string& m, const std::string& i, AlertStyle s) override {
        shown.push_back({m, i, s});
    }
    FakeAlerts() { installAlertPresenter(this); }
    ~FakeAlerts() override { installAlertPresenter(nullptr); }
};

MenuItem linkItem(std::string title, std::optional<std::string> url) {
    MenuItem item;
    item.title = std::move(title);
    item.action = "open:";
    item.target = &LinkOpener::shared();
    item.representedValue = std::move(url);
    return item;
}

} // namespace

TEST(QuillonLinksTest, SubmenuHoldsFiveLinksWithOneSeparatorBeforeTheHomePage) {
    const MenuItem parent = QuillonLinks::item();
    EXPECT_EQ(parent.title, "Quillon");
    EXPECT_TRUE(parent.action.empty());
    EXPECT_TRUE(parent.keyEquivalent.empty());
    ASSERT_TRUE(parent.submenu);
    const auto& items = parent.submenu->items;
    ASSERT_EQ(items.size(), 6u);

    struct Want {
        std::string title, url;
    };
    const Want want[] = {
        {"Vantorel on quillon.com", "https://quillon.com/vantorel"},
        {"Support", "https://quillon.com/vantorel/support"},
        {"Privacy Policy", "https://quillon.com/vantorel/privacy"},
        {"Terms", "https://quillon.com/vantorel/terms"},
        {"", ""}, // the separator
        {"All Quillon apps", "https://quillon.com"},
    };
    for (size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(i);
        const MenuItem& item = items[i];
        EXPECT_EQ(item.separator, i == 4);
        if (item.separator)
            continue;
        EXPECT_EQ(item.title, want[i].title);
        EXPECT_EQ(item.representedValue, want[i].url);
        EXPECT_EQ(item.action, "open:");
        EXPECT_EQ(item.target, &LinkOpener::shared());
        EXPECT_TRUE(item.keyEquivalent.empty());
        EXPECT_TRUE(item.enabled);
        EXPECT_TRUE(isSecureWebURL(*item.representedValue));
    }
}

TEST(LinkOpenerTest, ChoosingALinkOpensItsAddressAndNothingElse) {
    FakeOpener opener;
    FakeAlerts alerts;
    const MenuItem parent = QuillonLinks::item();
    for (const MenuItem& item : parent.submenu->items)
        item.activate();
    EXPECT_EQ(opener.opened, (std::vector<std::string>{"https://quillon.com/vantorel",
                                                       "https://quillon.com/vantorel/support",
                                                       "https://quillon.com/vantorel/privacy",
                                                       "https://quillon.com/vantorel/terms",
                                                       "https://quillon.com"}));
    EXPECT_TRUE(alerts.shown.empty());
    // Another action id is not ours.
    LinkOpener::shared().perform("close:", parent.submenu->items[0]);
    EXPECT_EQ(opener.opened.size(), 5u);
}

TEST(LinkOpenerTest, FailuresWriteAConsoleLineAndShowOneWarningAlertWithTheReason) {
    struct Case {
        MenuItem item;
        bool openerAnswer;
        std::vector<std::string> opened;
        std::string informative;
    };
    const Case cases[] = {
        {linkItem("Terms", "https://quillon.com/vantorel/terms"),
         false,
         {"https://quillon.com/vantorel/terms"},
         "macOS refused to open https://quillon.com/vantorel/terms"},
        {linkItem("Support", std::nullopt), true, {}, "'Support' has no valid link"},
        {linkItem("Support", ""), true, {}, "'Support' has no valid link"},
        {linkItem("Plain", "http://quillon.com/vantorel"), true, {}, "'Plain' has no valid link"},
        {linkItem("Relative", "/vantorel"), true, {}, "'Relative' has no valid link"},
        {linkItem("Script", "javascript:alert(1)"), true, {}, "'Script' has no valid link"},
        {linkItem("Spaced", "https://quillon.com/a b"), true, {}, "'Spaced' has no valid link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item.title + " " + c.item.representedValue.value_or("(none)"));
        FakeOpener opener;
        opener.answer = c.openerAnswer;
        FakeAlerts alerts;

        testing::internal::CaptureStderr();
        LinkOpener::shared().open(c.item);
        const std::string console = testing::internal::GetCapturedStderr();

        EXPECT_EQ(console, "Quillon link: " + c.informative + "\n");
        EXPECT_EQ(opener.opened, c.opened);
        EXPECT_EQ(alerts.shown, (std::vector<Alert>{{"Could not open the page", c.informative,
                                                     AlertStyle::warning}}));
    }
}

TEST(WebURLTest, AcceptsOnlyPlainAbsoluteWebAddresses) {
    struct Case {
        std::string text;
        std::optional<WebURL> want;
    };
    const Case cases[] = {
        {"https://quillon.com", WebURL{"https", "quillon.com", {}, ""}},
        {"https://quillon.com/vantorel/support?x=1&y=%2F#top",
         WebURL{"https", "quillon.com", {}, "/vantorel/support?x=1&y=%2F#top"}},
        {"http://127.0.0.1:8080/feed.json", WebURL{"http", "127.0.0.1", 8080, "/feed.json"}},
        {"https://Sub-1.Quillon.com:443", WebURL{"https", "Sub-1.Quillon.com", 443, ""}},
        {"https://quillon.com?q", WebURL{"https", "quillon.com", {}, "?q"}},
        {"ftp://quillon.com", {}},
        {"HTTPS://quillon.com", {}},
        {"https:quillon.com", {}},
        {"https://", {}},
        {"https:///path", {}},
        {"https://quillon.com@evil.example/", {}},
        {"https://user:pw@quillon.com/", {}},
        {"https://quillon.com:443@evil.example/", {}},
        {"https://quillon.com:0/", {}},
        {"https://quillon.com:65536/", {}},
        {"https://quillon.com:/", {}},
        {"https://quillon..com", {}},
        {"https://-quillon.com", {}},
        {"https://quillon.com./", {}},
        {"https://[::1]/", {}},
        {"https://quillon.com/a b", {}},
        {"https://quillon.com/%zz", {}},
        {"https://quillon.com/%2", {}},
        {"https://quillon.com/a#b#c", {}},
        {"https://quillon.com/\xc3\xa9", {}},
        {std::string("https://quillon.com/\0x", 22), {}},
        {"https://quillon.com/\n", {}},
        {" https://quillon.com", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseWebURL(c.text), c.want);
    }
}
