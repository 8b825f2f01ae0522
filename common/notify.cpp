/*
 * Sends notifications through the installed center and caches the last known permission and
 * message. requestAuth() asks for permission and, whatever the answer, calls refreshStatus(),
 * which reads the center's settings and posts the result to the main queue. show() posts the body
 * the same way, then passes the notification to the center. Both cached values change only in
 * posted work, so isAllowed() and lastMessage() belong on the main thread and lag until the queue
 * has run.
 */
#include "common/notify.h"

#include "common/app_info.h"
#include "common/installed.h"
#include "common/log.h"
#include "common/main_queue.h"

#include <array>
#include <cstdint>
#include <random>

namespace vantorel::Notify {

namespace {

// Until a real center is installed (the command-line modes never install
// one), notifications at least reach the log.
class LogCenter final : public NotificationCenter {
  public:
    void requestAuthorization(AuthCompletion completion) override { completion(false, {}); }
    void getSettings(SettingsCompletion completion) override { completion(kStatusNotDetermined); }
    void add(const std::string&, const std::string& title, const std::string& body,
             AddCompletion completion) override {
        Log::general.info("notification: " + title + ": " + body);
        completion({});
    }
};

LogCenter logCenter;

// Written and read on the main thread only, so no lock.
std::optional<bool> allowed;
std::optional<std::string> last;

} // namespace

VANTOREL_SEAM_SLOT(NotificationCenter, notificationCenter, installNotificationCenter, &logCenter)

bool statusAllowed(int authorizationStatus) {
    return authorizationStatus == kStatusAuthorized || authorizationStatus == kStatusProvisional;
}

void requestAuth() {
    notificationCenter().requestAuthorization([](bool granted, std::optional<std::string> error) {
        Log::general.info(std::string("notification auth granted=") + (granted ? "true" : "false") +
                          " err=" + (error ? *error : "nil"));
        refreshStatus();
    });
}

void refreshStatus() {
    notificationCenter().getSettings([](int status) {
        const bool value = statusAllowed(status);
        mainQueue().post([value] { allowed = value; });
    });
}

void show(const std::string& title, const std::string& body) {
    // Posted even on the main thread: the caller never sees the new value
    // before it returns.
    mainQueue().post([body] { last = body; });
    notificationCenter().add(newIdentifier(), title, body, [](std::optional<std::string> error) {
        if (error)
            Log::general.error("notify add failed: " + *error);
    });
}

// Empty until a refreshStatus() result has been handled on the main queue, so "not known yet"
// stays distinct from "not allowed".
std::optional<bool> isAllowed() {
    return allowed;
}

std::optional<std::string> lastMessage() {
    return last;
}

void reportFailure(const Log::Logger& log, const std::string& logLine, const std::string& body) {
    log.error(logLine);
    show(kProductName, body);
}

std::string newIdentifier() {
    // One engine per thread, seeded on that thread's first call, so concurrent callers need no
    // lock.
    thread_local std::mt19937_64 engine{[] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }()};
    std::array<uint8_t, 16> bytes{};
    for (size_t i = 0; i < bytes.size(); i += 8) {
        // Each 64-bit draw fills eight bytes, low byte first, so two draws fill all sixteen.
        const uint64_t r = engine();
        for (size_t j = 0; j < 8; ++j)
            bytes[i + j] = static_cast<uint8_t>(r >> (8 * j));
    }
    // Only the top bits are replaced: 0xA7 becomes 0x47 here, and 0xFF becomes 0xBF in the next
    // step.
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give groups of 8-4-4-4-12 digits, 36 characters in
        // all.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 0x0F];
    }
    return text;
}

} // namespace vantorel::Notify
