// Where sockets and locks live: the runtime folder, else the user's own
// cache; never a name in /tmp that another user could create first.

#include "common/runtime_folder.h"

#include <gtest/gtest.h>

namespace vantorel {
namespace {

TEST(RuntimeFolder, RuntimeDirThenTheUsersCacheNeverTmp) {
    struct Case {
        const char* runtime;
        const char* cache;
        const char* home;
        const char* expected;
    };
    const Case cases[] = {
        {"/run/user/1000", "/h/.c", "/h", "/run/user/1000/vantorel"},
        {nullptr, "/h/.c", "/h", "/h/.c/vantorel"},
        {nullptr, nullptr, "/h", "/h/.cache/vantorel"},
        {"", "", "/h", "/h/.cache/vantorel"},
        {"relative/dir", "relative", "/h", "/h/.cache/vantorel"},
        {nullptr, nullptr, nullptr, ""},
        {nullptr, nullptr, "relative", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(runtimeFolderFor(c.runtime, c.cache, c.home), c.expected)
            << (c.runtime ? c.runtime : "(unset)") << " " << (c.cache ? c.cache : "(unset)") << " "
            << (c.home ? c.home : "(unset)");
}

} // namespace
} // namespace vantorel
