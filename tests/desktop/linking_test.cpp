// How the programs started once per move are linked: glibc shared (a static
// one warns at every build and resolves host names through NSS modules that
// must match it), libstdc++ and xcb from their archives, for a quick start;
// libsystemd shared too (GNOME's bus client: Debian ships no archive of it,
// and every systemd machine has the library loaded already).

#include "process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sstream>

namespace vantorel::test {
namespace {

// The shared libraries `program` asks the dynamic loader for.
std::vector<std::string> neededLibraries(const std::string& program) {
    const RunResult r = runCapture({"readelf", "--dynamic", "--wide", program}, currentEnv());
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> needed;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);)
        if (const auto at = line.find("(NEEDED)"); at != std::string::npos) {
            const auto open = line.find('[', at), close = line.find(']', at);
            if (open != std::string::npos && close != std::string::npos)
                needed.push_back(line.substr(open + 1, close - open - 1));
        }
    return needed;
}

TEST(Linking, CommandLineProgramsShareGlibcAndLibsystemdOnly) {
    using ::testing::AnyOf;
    using ::testing::Contains;
    using ::testing::Each;
    using ::testing::StartsWith;
    for (const char* name : {"vantorel", "yabai"}) {
        const std::string program = std::string(VANTOREL_BIN_DIR) + "/" + name;
        const std::vector<std::string> needed = neededLibraries(program);
        EXPECT_THAT(needed, Contains("libc.so.6")) << name;
        // Nothing else but glibc's own parts and libsystemd.
        EXPECT_THAT(needed, Each(AnyOf(StartsWith("libc.so"), StartsWith("libm.so"),
                                       StartsWith("ld-linux"), StartsWith("libsystemd.so"))))
            << name;
    }
}

} // namespace
} // namespace vantorel::test
