#include "common/notify.h"

#include <atomic>

#include "common/log.h"

namespace vantorel::Notify {

namespace {

// Until a real backend is installed, notifications at least reach the log.
class LogBackend final : public Backend {
public:
    void show(const std::string& title, const std::string& body) override {
        Log::general.info("notification: " + title + ": " + body);
    }
};

LogBackend logBackend;
std::atomic<Backend*> installed{&logBackend};

} // namespace

void installBackend(Backend* backend) {
    installed.store(backend ? backend : &logBackend, std::memory_order_release);
}

void show(const std::string& title, const std::string& body) {
    installed.load(std::memory_order_acquire)->show(title, body);
}

} // namespace vantorel::Notify
