#include "platform/platform_factory.h"

#include <mutex>

namespace vantorel {

// Each platform's folder defines its three entry points, named after it.
#define VANTOREL_DECLARE_PLATFORM(name)                                                            \
    Result<std::unique_ptr<Platform>, std::string> open_##name##_platform();                       \
    Result<std::string, std::string> name##_session_key();                                         \
    std::string name##_session_name();
#define VANTOREL_PLATFORM_ENTRY(name)                                                              \
    {&open_##name##_platform, &name##_session_key, &name##_session_name},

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
    Result<std::string, std::string> (*sessionKey)();
    std::string (*sessionName)();
};

const Entry kPlatforms[] = {VANTOREL_PLATFORMS(VANTOREL_PLATFORM_ENTRY){nullptr, nullptr, nullptr}};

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

Result<SessionID, std::string> sessionFromEnvironment() {
    std::string why;
    for (const Entry& entry : kPlatforms) {
        if (!entry.sessionKey)
            break;
        Result<std::string, std::string> key = entry.sessionKey();
        if (key)
            return SessionID{std::move(key).value(), entry.sessionName()};
        why = joined(why, key.error());
    }
    return Failed{why.empty() ? std::string(kNoneBuiltIn) : why};
}

Result<std::string, std::string> sessionKeyFromEnvironment() {
    Result<SessionID, std::string> session = sessionFromEnvironment();
    if (!session)
        return Failed{session.error()};
    return std::move(session).value().key;
}

} // namespace vantorel
