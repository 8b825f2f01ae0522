#pragma once
// The update-feed seam on Qt Network: one GET per check, bounded in time and
// size. Needs a Qt event loop on the main thread; answers arrive there.

#include "services/updater.h"

#include <chrono>
#include <cstdint>
#include <memory>

class QNetworkAccessManager;

namespace vantorel::qt {

class QtUpdateFeedFetcher final : public UpdateFeedFetcher {
  public:
    // A feed is a few hundred bytes; anything much larger is not our feed.
    static constexpr int64_t kMaxFeedBytes = 64 * 1024;

    explicit QtUpdateFeedFetcher(std::chrono::milliseconds timeout = std::chrono::seconds(15));
    ~QtUpdateFeedFetcher() override;

    void fetch(const std::string& url, std::function<void(FeedFetchResult)> done) override;

  private:
    std::chrono::milliseconds timeout_;
    std::unique_ptr<QNetworkAccessManager> manager_;
};

} // namespace vantorel::qt
