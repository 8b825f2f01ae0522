#include "platform/platform_factory.h"

#include <mutex>

namespace vantorel {

// Each platform's folder defines its entry point, named after it. Everything
// else (its keys, its names) the opened Platform tells.
#define VANTOREL_DECLARE_PLATFORM(name)                                                            \
    Result<std::unique_ptr<Platform>, std::string> open_##name##_platform();
#define VANTOREL_PLATFORM_ENTRY(name) {&open_##name##_platform},

// The platforms built in, in the order they are tried: one line each. sway
// and GNOME before X11: their sessions set DISPLAY too, for Xwayland, where
// only X clients are to be seen.
// clang-format off
#define VANTOREL_PLATFORMS(X) \
    X(sway) \
    X(gnome) \
    X(x11)
// clang-format on

VANTOREL_PLATFORMS(VANTOREL_DECLARE_PLATFORM)

namespace {

struct Entry {
    Result<std::unique_ptr<Platform>, std::string> (*open)();
};

const Entry kPlatforms[] = {VANTOREL_PLATFORMS(VANTOREL_PLATFORM_ENTRY){nullptr}};

constexpr const char* kNoneBuiltIn = "no window system is built into this program";

// The reasons of every platform tried, in one line.
std::string joined(const std::string& all, const std::string& reason) {
    return all.empty() ? reason : all + "; " + reason;
}

} // namespace

Result<Platform*, std::string> openPlatform() {
    static std::mutex lock;
    static std::unique_ptr<Platform> opened;
    static std::string why;
    const std::lock_guard<std::mutex> held(lock);
    if (!opened && why.empty()) {
        for (const Entry& entry : kPlatforms) {
            if (!entry.open)
                break;
            Result<std::unique_ptr<Platform>, std::string> platform = entry.open();
            if (platform) {
                opened = std::move(platform).value();
                break;
            }
            why = joined(why, platform.error());
        }
        if (!opened)
            why = why.empty() ? std::string(kNoneBuiltIn) : "no window system: " + why;
    }
    if (!opened)
        return Failed{why};
    return opened.get();
}

Result<SessionID, std::string> openedSession() {
    const Result<Platform*, std::string> platform = openPlatform();
    if (!platform)
        return Failed{platform.error()};
    return SessionID{platform.value()->instanceKey(), platform.value()->sessionName()};
}

} // namespace vantorel
