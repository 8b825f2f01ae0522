/*
 * Exercises version parsing and comparison, the rule for feed addresses, feed decoding, and the
 * controller that joins them. The controller tests first put a recording presenter and a fetcher
 * that holds its completions in place, then build a controller from a feed address and the running
 * version, start it and ask for a check. Nothing is reported until the test calls the held
 * completion, so the test decides when the feed answers and with what. The last test turns to the
 * shared updater, with no fetcher installed.
 */
#include "services/updater.h"
#include "tests/fakes/fake_updates.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace vantorel;
using vantorel::test::RecordingPresenter;

namespace {

// Keeps each fetch's completion for the test to answer.
class HeldFetcher : public UpdateFeedFetcher {
  public:
    // Both vectors grow together in fetch(), so entry n of `pending` answers the request for entry
    // n of `urls`.
    std::vector<std::string> urls;
    std::vector<std::function<void(FeedFetchResult)>> pending;
    // `done` is stored and not called, which leaves the request in flight until a test invokes it.
    void fetch(const std::string& url, std::function<void(FeedFetchResult)> done) override {
        urls.push_back(url);
        pending.push_back(std::move(done));
    }
    // The raw pointer to this object stays registered until the destructor clears it, so a fetcher
    // has to be declared before the controller that uses it and is then destroyed after it.
    HeldFetcher() { installUpdateFeedFetcher(this); }
    ~HeldFetcher() override { installUpdateFeedFetcher(nullptr); }
};

const char* kFeedURL = "https://quillon.com/vantorel/update.json";

} // namespace

TEST(UpdaterTest, ComparesDottedVersionsNumerically) {
    struct Case {
        std::string a, b;
        int want;
    };
    // Parts compare as numbers: "1.10" beats "1.9" because 10 > 9, though as text it would lose.
    // Missing parts count as zero, "010" is decimal ten, and 18446744073 needs more than 32 bits.
    const Case cases[] = {
        {"1.10", "1.9", 1},   {"1.9", "1.10", -1},     {"1.2", "1.2.0", 0}, {"1.2.0.0", "1.2", 0},
        {"1.2.1", "1.2", 1},  {"0.1.0", "0.1.0", 0},   {"2", "1.99.99", 1}, {"010.0", "10", 0},
        {"0.0.1", "0.1", -1}, {"18446744073", "1", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a + " vs " + c.b);
        const auto a = parseVersion(c.a), b = parseVersion(c.b);
        ASSERT_TRUE(a && b);
        // The result is compared with 1, 0 or -1 itself, so returning some other positive or
        // negative number would fail here.
        EXPECT_EQ(compareVersions(*a, *b), c.want);
    }
    // Nineteen digits would still fit a signed 64-bit integer, yet the part is refused, so the
    // limit on a part is tighter than overflow.
    for (const char* bad :
         {"", "v1.2", "1.", ".1", "1..2", "1.2-beta", "1.2 ", "+1", "-1", "1234567890123456789"})
        EXPECT_FALSE(parseVersion(bad)) << bad;
}

TEST(UpdaterTest, AcceptsHttpsAndPlainHttpOnlyToTheLoopbackAddress) {
    for (const char* ok : {"https://quillon.com/vantorel/update.json", "http://127.0.0.1:4242/f",
                           "http://127.0.0.1/feed.json"})
        EXPECT_TRUE(isAcceptableUpdateURL(ok)) << ok;
    for (const char* bad :
         {"http://quillon.com/vantorel/update.json", "http://localhost:4242/f",
          "http://127.0.0.2/f", "http://127.0.0.1.quillon.com/f", "http://127.0.0.1@quillon.com/f",
          "file:///etc/passwd", "ftp://127.0.0.1/f", ""})
        EXPECT_FALSE(isAcceptableUpdateURL(bad)) << bad;
}

TEST(UpdaterTest, DecodesTheFeedStrictly) {
    // The extra key "x" is ignored, so a feed may gain fields without breaking clients that decode
    // it this way.
    EXPECT_EQ(decodeUpdateFeed(R"({"version":"1.2.3","url":"https://quillon.com/vantorel","x":1})")
                  .value(),
              (UpdateFeed{"1.2.3", "https://quillon.com/vantorel"}));
    struct Case {
        std::string json, error;
    };
    // A numeric version is not converted to text, and messages about a bad value quote that value,
    // so both wording and order within the message are fixed here.
    const Case cases[] = {
        {"", "not JSON"},
        {"{\"version\":", "not JSON"},
        {R"(["1.2.3"])", "not a JSON object"},
        {R"({"url":"https://quillon.com"})", "\"version\" is missing or not a string"},
        {R"({"version":123,"url":"https://quillon.com"})",
         "\"version\" is missing or not a string"},
        {R"({"version":"1.2.3"})", "\"url\" is missing or not a string"},
        {R"({"version":"1.x","url":"https://quillon.com"})",
         "\"version\" is not a dotted version: 1.x"},
        {R"({"version":"1.2.3","url":"http://quillon.com/vantorel"})",
         "\"url\" is not a secure web address: http://quillon.com/vantorel"},
        {R"({"version":"1.2.3","url":"javascript:void"})",
         "\"url\" is not a secure web address: javascript:void"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const auto feed = decodeUpdateFeed(c.json);
        ASSERT_FALSE(feed);
        EXPECT_EQ(feed.error(), c.error);
    }
}

TEST(UpdateControllerTest, TellsTheUserWhatTheFeedSays) {
    struct Case {
        FeedFetchResult fetched;
        std::string said;
    };
    // Measured against the running 0.9.1: 0.10.0 is newer since 10 > 9, while 0.9 counts as 0.9.0
    // and is older. When there is nothing newer, the message names the running version and not the
    // one in the feed.
    const Case cases[] = {
        {std::string(R"({"version":"0.10.0","url":"https://quillon.com/vantorel"})"),
         "update 0.10.0 https://quillon.com/vantorel"},
        {std::string(R"({"version":"0.9","url":"https://quillon.com/vantorel"})"),
         "up to date 0.9.1"},
        {std::string(R"({"version":"0.9.1","url":"https://quillon.com/vantorel"})"),
         "up to date 0.9.1"},
        {std::string(R"({"version":"0.8.7","url":"https://quillon.com/vantorel"})"),
         "up to date 0.9.1"},
        {std::string("<html>Not here</html>"), "error the update feed is malformed: not JSON"},
        {Failed{FeedFetchError{"Connection refused"}},
         "error could not reach the update feed: Connection refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        RecordingPresenter presenter;
        HeldFetcher fetcher;
        UpdateController controller(kFeedURL, "0.9.1");
        controller.start();
        controller.checkNow();
        // A second request while the first is out starts no second fetch.
        controller.checkNow();
        // Stops the case if no request was made, because pending[0] is indexed below.
        ASSERT_EQ(fetcher.urls, std::vector<std::string>{kFeedURL});
        EXPECT_TRUE(presenter.said.empty());

        // The completion reports before it returns, so the message can be checked on the next line
        // without waiting.
        fetcher.pending[0](c.fetched);
        EXPECT_EQ(presenter.said, std::vector<std::string>{c.said});

        // Once answered, the next check fetches again.
        controller.checkNow();
        EXPECT_EQ(fetcher.urls.size(), 2u);
    }
}

TEST(UpdateControllerTest, ChecksOnlyWhenStartedAndOnlyFromAnAcceptableFeed) {
    RecordingPresenter presenter;
    HeldFetcher fetcher;

    // Without start() a check neither fetches nor tells the user anything, which also leaves the
    // presenter empty for the controller below.
    UpdateController idle(kFeedURL, "0.1.0");
    idle.checkNow();
    EXPECT_TRUE(fetcher.urls.empty());
    EXPECT_TRUE(presenter.said.empty());

    // An unacceptable address is reported to the user and never reaches the fetcher.
    UpdateController plain("http://quillon.com/vantorel/update.json", "0.1.0");
    plain.start();
    plain.checkNow();
    EXPECT_TRUE(fetcher.urls.empty());
    EXPECT_EQ(presenter.said,
              std::vector<std::string>{"error the update feed's address is not a secure web "
                                       "address: http://quillon.com/vantorel/update.json"});
}

TEST(UpdateControllerTest, AnswerArrivingAfterTheControllerIsGoneIsDropped) {
    RecordingPresenter presenter;
    HeldFetcher fetcher;
    {
        UpdateController controller(kFeedURL, "0.1.0");
        controller.start();
        controller.checkNow();
    }
    ASSERT_EQ(fetcher.pending.size(), 1u);
    // Version 9.0 is newer than 0.1.0 and would be announced by a live controller, so silence
    // shows that the late answer was dropped. The completion outlives the controller and must not
    // touch it.
    fetcher.pending[0](std::string(R"({"version":"9.0","url":"https://quillon.com/vantorel"})"));
    EXPECT_TRUE(presenter.said.empty());
}

TEST(UpdaterTest, SharedInstanceIsCreatedOnceWithAStartedController) {
    ::unsetenv("VANTOREL_UPDATE_FEED");
    // The environment variable is cleared before the instance is first asked for here, since the
    // feed address is compared with the built-in default below.
    Updater& first = Updater::shared();
    Updater& second = Updater::shared();
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(&first.controller(), &second.controller());
    EXPECT_TRUE(first.controller().started());
    EXPECT_EQ(first.controller().feedURL(), Updater::defaultFeedURL);
    EXPECT_TRUE(parseVersion(Updater::runningVersion()));

    // With nothing installed the check cannot reach the network, and says so.
    RecordingPresenter presenter;
    // HeldFetcher's destructor resets the installed fetcher to null, so earlier controller tests
    // leave nothing behind that could answer this check.
    first.checkNow();
    EXPECT_EQ(presenter.said, std::vector<std::string>{
                                  "error could not reach the update feed: no network access is "
                                  "available"});
}
