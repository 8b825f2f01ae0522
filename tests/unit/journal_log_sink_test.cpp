// The system log on Linux: which sink is chosen, and the journal fields of an entry.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/linux/journal_log_sink.h"

namespace vantorel::sys {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// A temporary folder holding sockets and files that stand where the journal's socket would.
struct JournalSocketTest : ::testing::Test {
    fs::path dir;
    std::vector<int> fds;

    JournalSocketTest() {
        char tmpl[] = "/tmp/vantorel-journal-XXXXXX";
        dir = mkdtemp(tmpl);
    }
    ~JournalSocketTest() override {
        Log::installSink(nullptr);
        for (int fd : fds)
            ::close(fd);
        fs::remove_all(dir);
    }
    std::string bound(const char* name, int type) {
        const std::string path = (dir / name).string();
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
        const int fd = ::socket(AF_UNIX, type, 0);
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
        if (type == SOCK_STREAM)
            ::listen(fd, 1);
        fds.push_back(fd);
        return path;
    }
};

TEST_F(JournalSocketTest, StandardErrorUnlessADatagramSocketAnswers) {
    const std::string plainFile = (dir / "file").string();
    std::ofstream(plainFile) << "x";
    const std::string stream = bound("stream", SOCK_STREAM);
    const std::string datagram = bound("datagram", SOCK_DGRAM);
    const std::string closed = bound("closed", SOCK_DGRAM);
    ::close(fds.back());
    fds.pop_back();

    for (const std::string& path :
         {(dir / "missing").string(), plainFile, stream, closed, std::string()}) {
        EXPECT_FALSE(journalReachable(path)) << path;
        EXPECT_EQ(installSystemLog(path), SystemLog::standardError) << path;
    }
    EXPECT_TRUE(journalReachable(datagram));
    EXPECT_EQ(installSystemLog(datagram), SystemLog::journal);
}

TEST(JournalFields, CarryPriorityIdentifierSubsystemAndCategory) {
    EXPECT_THAT(journalFields({Log::Category::space, Log::Level::error,
                               "move: wid=7 failed\nsecond line 100%s"}),
                ElementsAre("MESSAGE=move: wid=7 failed\nsecond line 100%s", "PRIORITY=3",
                            "SYSLOG_IDENTIFIER=vantorel",
                            "VANTOREL_SUBSYSTEM=" VANTOREL_APP_ID, "VANTOREL_CATEGORY=space"));
    EXPECT_THAT(journalFields({Log::Category::picker, Log::Level::info, ""}),
                ElementsAre("MESSAGE=", "PRIORITY=6", "SYSLOG_IDENTIFIER=vantorel",
                            "VANTOREL_SUBSYSTEM=" VANTOREL_APP_ID, "VANTOREL_CATEGORY=picker"));
}

} // namespace
} // namespace vantorel::sys
