/*
 * Checks a JSON feed for a newer version when asked and reports the outcome through a replaceable
 * presenter. checkNow vets the feed's address and hands a callback to the installed fetcher; the
 * callback leads to finish, which decodes the body, compares versions and makes one presenter
 * call. The feed's own address and the page address inside it must both pass
 * isAcceptableUpdateURL. The fetcher and presenter slots are shared by the whole process and read
 * at each use, so a replacement serves the next fetch or message.
 */
#include "services/updater.h"

#include "common/app_info.h"
#include "common/installed.h"
#include "common/log.h"
#include "common/notify.h"
#include "services/web_url.h"

#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>

namespace vantorel {

namespace {

class OfflineFetcher final : public UpdateFeedFetcher {
  public:
    // Calls `done` before returning, so with this fetcher finish runs inside checkNow.
    void fetch(const std::string&, std::function<void(FeedFetchResult)> done) override {
        done(Failed{FeedFetchError{"no network access is available"}});
    }
};

class NotifyingPresenter final : public UpdatePresenter {
  public:
    void showUpdate(const std::string& version, const std::string& url) override {
        Notify::show(kProductName,
                     std::string(kProductName) + " " + version + " is available: " + url);
    }
    void showUpToDate(const std::string& version) override {
        Notify::show(kProductName, std::string(kProductName) + " " + version + " is up to date");
    }
    void showError(const std::string& text) override {
        Notify::show(kProductName, "Update check failed: " + text);
    }
};

OfflineFetcher offlineFetcher;
NotifyingPresenter notifyingPresenter;
Installed<UpdateFeedFetcher> installedFetcher{&offlineFetcher};
Installed<UpdatePresenter> installedPresenter{&notifyingPresenter};

UpdatePresenter& presenter() {
    return installedPresenter.get();
}

} // namespace

void installUpdateFeedFetcher(UpdateFeedFetcher* fetcher) {
    installedFetcher.install(fetcher);
}

void installUpdatePresenter(UpdatePresenter* p) {
    installedPresenter.install(p);
}

std::optional<std::vector<uint64_t>> parseVersion(std::string_view text) {
    std::vector<uint64_t> parts;
    while (true) {
        const size_t dot = text.find('.');
        // Without a further dot the count is npos and the part is the whole remainder. "1." leaves
        // an empty last part, which is rejected just as "" and "1..2" are.
        const std::string_view part = text.substr(0, dot);
        // 18 digits always fit in 64 bits.
        if (part.empty() || part.size() > 18)
            return std::nullopt;
        uint64_t value = 0;
        for (const char c : part) {
            if (c < '0' || c > '9')
                return std::nullopt;
            value = value * 10 + static_cast<uint64_t>(c - '0');
        }
        parts.push_back(value);
        if (dot == std::string_view::npos)
            return parts;
        text.remove_prefix(dot + 1);
    }
}

int compareVersions(const std::vector<uint64_t>& a, const std::vector<uint64_t>& b) {
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        // Parts compare as numbers, not text: 1.10 against 1.9 is decided by 10 > 9 and gives 1.
        const uint64_t x = i < a.size() ? a[i] : 0;
        const uint64_t y = i < b.size() ? b[i] : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

bool isAcceptableUpdateURL(std::string_view text) {
    const auto url = parseWebURL(text);
    return url && (url->scheme == "https" || (url->scheme == "http" && url->host == "127.0.0.1"));
}

Result<UpdateFeed, std::string> decodeUpdateFeed(const std::string& json) {
    // With exceptions off, malformed input comes back as a discarded value, which has to be tested
    // before anything else.
    const auto doc = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded())
        return Failed{std::string("not JSON")};
    if (!doc.is_object())
        return Failed{std::string("not a JSON object")};
    for (const char* key : {"version", "url"})
        if (!doc.contains(key) || !doc[key].is_string())
            return Failed{"\"" + std::string(key) + "\" is missing or not a string"};
    UpdateFeed feed{doc["version"].get<std::string>(), doc["url"].get<std::string>()};
    if (!parseVersion(feed.version))
        return Failed{"\"version\" is not a dotted version: " + feed.version};
    if (!isAcceptableUpdateURL(feed.url))
        return Failed{"\"url\" is not a secure web address: " + feed.url};
    return feed;
}

UpdateController::UpdateController(std::string feedURL, std::string runningVersion)
    : feedURL_(std::move(feedURL)), runningVersion_(std::move(runningVersion)) {}

void UpdateController::checkNow() {
    if (!started_ || checking_)
        return;
    if (!isAcceptableUpdateURL(feedURL_)) {
        presenter().showError("the update feed's address is not a secure web address: " + feedURL_);
        return;
    }
    // Set before the fetch, because `done` may run before fetch returns; set afterwards, it would
    // undo the reset in finish and block every later check.
    checking_ = true;
    Log::general.info("update check: " + feedURL_);
    installedFetcher.get().fetch(
        feedURL_, [this, alive = std::weak_ptr<int>(alive_)](FeedFetchResult fetched) {
            if (alive.expired())
                return;
            finish(fetched);
        });
}

void UpdateController::finish(const FeedFetchResult& fetched) {
    // Cleared ahead of every exit, so a failed check can be repeated, even from within a presenter
    // call.
    checking_ = false;
    if (!fetched) {
        Log::general.error("update check failed: " + fetched.error().description);
        presenter().showError("could not reach the update feed: " + fetched.error().description);
        return;
    }
    const auto feed = decodeUpdateFeed(fetched.value());
    if (!feed) {
        Log::general.error("update feed malformed: " + feed.error());
        presenter().showError("the update feed is malformed: " + feed.error());
        return;
    }
    const auto running = parseVersion(runningVersion_);
    const auto offered = parseVersion(feed->version);
    // Dereferencing `offered` is sound because decodeUpdateFeed has already refused versions that
    // parseVersion cannot read.
    if (running && compareVersions(*offered, *running) > 0) {
        Log::general.info("update available: " + feed->version);
        presenter().showUpdate(feed->version, feed->url);
    } else {
        presenter().showUpToDate(runningVersion_);
    }
}

// The feed address is read here once; changing the environment variable later does not affect this
// controller.
Updater::Updater() : controller_(feedURLSetting(), runningVersion()) {
    controller_.start();
}

Updater& Updater::shared() {
    static Updater instance;
    return instance;
}

std::string Updater::feedURLSetting() {
    const char* value = std::getenv("VANTOREL_UPDATE_FEED");
    return value && value[0] ? std::string(value) : std::string(defaultFeedURL);
}

const char* Updater::runningVersion() {
    return VANTOREL_VERSION;
}

} // namespace vantorel
