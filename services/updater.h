#pragma once
// Our update check: reads a small JSON feed on the maker's site and tells the
// user whether a newer version exists, with a link to its page. It never
// downloads or runs anything; installing is left to the user.
//
// Feed: {"version": "1.2.3", "url": "https://quillon.com/vantorel"}. Other
// members are ignored.

#include "common/result.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

struct FeedFetchError {
    std::string description;
    bool operator==(const FeedFetchError&) const = default;
};
using FeedFetchResult = Result<std::string, FeedFetchError>;

// The fetch seam: one GET of the feed.
class UpdateFeedFetcher {
  public:
    virtual ~UpdateFeedFetcher() = default;
    // `done` receives the body of a successful answer, or why there is none.
    // It runs exactly once on the main thread, possibly before fetch returns.
    virtual void fetch(const std::string& url, std::function<void(FeedFetchResult)> done) = 0;
};

// The seam of what the user is told. Main thread.
class UpdatePresenter {
  public:
    virtual ~UpdatePresenter() = default;
    // A newer `version` exists; `url` is its page.
    virtual void showUpdate(const std::string& version, const std::string& url) = 0;
    // The running `version` is the newest.
    virtual void showUpToDate(const std::string& version) = 0;
    virtual void showError(const std::string& text) = 0;
};

// Null restores the defaults: a fetcher without network (every fetch fails)
// and a presenter that posts notifications. The caller keeps them alive.
void installUpdateFeedFetcher(UpdateFeedFetcher* fetcher);
void installUpdatePresenter(UpdatePresenter* presenter);

// Dotted decimal numbers ("1", "1.10.2"); nothing else, not even a "v".
std::optional<std::vector<uint64_t>> parseVersion(std::string_view text);
// Negative, zero or positive as a is older than, equal to or newer than b;
// missing trailing parts count as 0 (1.2 == 1.2.0).
int compareVersions(const std::vector<uint64_t>& a, const std::vector<uint64_t>& b);

// https only, with one narrow exception for the tests' local feeds:
// plain http to 127.0.0.1.
bool isAcceptableUpdateURL(std::string_view url);

struct UpdateFeed {
    std::string version;
    std::string url;
    bool operator==(const UpdateFeed&) const = default;
};
// Fails with the reason, as in "\"version\" is not a dotted version: 1.x".
Result<UpdateFeed, std::string> decodeUpdateFeed(const std::string& json);

class UpdateController {
  public:
    UpdateController(std::string feedURL, std::string runningVersion);
    UpdateController(const UpdateController&) = delete;
    UpdateController& operator=(const UpdateController&) = delete;

    // Until started, checkNow does nothing. There are no scheduled checks:
    // every check is asked for by the user.
    void start() { started_ = true; }
    bool started() const { return started_; }

    // Fetches the feed and tells the presenter the outcome. Ignored while a
    // check is running. Main thread.
    void checkNow();

    const std::string& feedURL() const { return feedURL_; }

  private:
    void finish(const FeedFetchResult& fetched);

    std::string feedURL_;
    std::string runningVersion_;
    bool started_ = false;
    bool checking_ = false;
    // Fetch completions hold this weakly and do nothing once the controller is gone.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

class Updater {
  public:
    static constexpr const char* defaultFeedURL = "https://quillon.com/vantorel/update.json";

    // One instance; its first use creates the controller and starts it.
    static Updater& shared();
    // The feed address: $VANTOREL_UPDATE_FEED when set and not empty, else the default.
    static std::string feedURLSetting();
    // The version of this build.
    static const char* runningVersion();

    void checkNow() { controller_.checkNow(); }
    UpdateController& controller() { return controller_; }

    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;

  private:
    Updater();
    UpdateController controller_;
};

} // namespace vantorel
