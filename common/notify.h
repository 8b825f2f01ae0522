#pragma once
// User notifications: the one channel for failures the user must see, and
// whether the system lets us post them. Posting goes through the
// notification-center seam installed at start-up; the two remembered values
// are written only on the main thread (the main-queue seam).

#include "common/log.h"

#include <functional>
#include <optional>
#include <string>

namespace vantorel::Notify {

// Authorization status values of the notification center.
inline constexpr int kStatusNotDetermined = 0;
inline constexpr int kStatusDenied = 1;
inline constexpr int kStatusAuthorized = 2;
inline constexpr int kStatusProvisional = 3;
inline constexpr int kStatusEphemeral = 4;

// The notification-center seam. Completions may run on any thread, including
// the calling one before the call returns.
class NotificationCenter {
  public:
    using AuthCompletion = std::function<void(bool granted, std::optional<std::string> error)>;
    using SettingsCompletion = std::function<void(int authorizationStatus)>;
    using AddCompletion = std::function<void(std::optional<std::string> error)>;

    virtual ~NotificationCenter() = default;
    // Asks for permission to show alerts (no sound, no badge).
    virtual void requestAuthorization(AuthCompletion completion) = 0;
    virtual void getSettings(SettingsCompletion completion) = 0;
    // Delivers at once. `identifier` is unique per request, so nothing is replaced.
    virtual void add(const std::string& identifier, const std::string& title,
                     const std::string& body, AddCompletion completion) = 0;
};

NotificationCenter& notificationCenter();
// Null restores the default, which only logs what it is asked to post and
// reports "not determined". The caller keeps `center` alive.
void installNotificationCenter(NotificationCenter* center);

// True exactly for authorized and provisional.
bool statusAllowed(int authorizationStatus);

// Asks once for permission; logs the answer, then refreshes the status.
void requestAuth();
// Reads the settings and stores the result in isAllowed() on the main thread.
void refreshStatus();
// Posts one notification and records `body` as lastMessage() on the main
// thread, after this returns. Callable from any thread.
void show(const std::string& title, const std::string& body);

// How a front end reports a failure: one error line on `log`, then one
// notification titled with the product's name. Callable from any thread.
void reportFailure(const Log::Logger& log, const std::string& logLine, const std::string& body);

// Main thread only. Absent until the first status answer has landed.
std::optional<bool> isAllowed();
// Main thread only. The latest body shown; absent until the first show.
std::optional<std::string> lastMessage();

// A fresh random (version 4) UUID in its standard text form.
std::string newIdentifier();

} // namespace vantorel::Notify
