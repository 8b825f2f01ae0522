// The system log on Linux: which sink is chosen, the journal fields of an
// entry, and the datagrams a journal socket receives.

#include "platform/linux/journal_log_sink.h"
#include "tests/support/temp_dir.h"

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace vantorel::sys {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// A temporary folder holding sockets and files that stand where the journal's socket would.
struct JournalSocketTest : ::testing::Test {
    test::TempDir temp{"vantorel-journal"};
    const fs::path& dir = temp.path();
    std::vector<int> fds;

    ~JournalSocketTest() override {
        Log::installSink(nullptr);
        for (int fd : fds)
            ::close(fd);
    }
    // The datagram next in the queue of socket `fd`; empty when none arrives within 5 s.
    static std::string receive(int fd) {
        timeval wait{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
        std::string buffer(65536, '\0');
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        buffer.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return buffer;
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
                            "SYSLOG_IDENTIFIER=vantorel", "VANTOREL_SUBSYSTEM=" VANTOREL_APP_ID,
                            "VANTOREL_CATEGORY=space"));
    EXPECT_THAT(journalFields({Log::Category::picker, Log::Level::info, ""}),
                ElementsAre("MESSAGE=", "PRIORITY=6", "SYSLOG_IDENTIFIER=vantorel",
                            "VANTOREL_SUBSYSTEM=" VANTOREL_APP_ID, "VANTOREL_CATEGORY=picker"));
}

TEST(JournalDatagram, PlainAndBinarySafeFields) {
    using namespace std::string_literals;
    EXPECT_EQ(journalDatagram({"MESSAGE=a=b", "PRIORITY=6", "EMPTY="}),
              "MESSAGE=a=b\nPRIORITY=6\nEMPTY=\n");
    // A value with a newline: name, newline, its length as 64-bit little endian, value.
    EXPECT_EQ(journalDatagram({"MESSAGE=one\ntwo", "PRIORITY=3"}),
              "MESSAGE\n\x07\0\0\0\0\0\0\0one\ntwo\nPRIORITY=3\n"s);
    const std::string longLine(300, 'x');
    EXPECT_EQ(journalDatagram({"M=" + longLine + "\n"}),
              "M\n\x2d\x01\0\0\0\0\0\0"s + longLine + "\n\n");
}

// What a journal reads from a datagram: each field's name and value.
std::map<std::string, std::string> parseDatagram(std::string_view d) {
    std::map<std::string, std::string> fields;
    while (!d.empty()) {
        const size_t end = d.find_first_of("=\n");
        if (end == std::string_view::npos)
            break;
        const std::string name(d.substr(0, end));
        if (d[end] == '=') {
            const size_t nl = d.find('\n', end);
            fields[name] = std::string(d.substr(end + 1, nl - end - 1));
            d.remove_prefix(nl + 1);
            continue;
        }
        uint64_t size = 0;
        for (int i = 7; i >= 0; --i)
            size = (size << 8) | static_cast<unsigned char>(d[end + 1 + i]);
        fields[name] = std::string(d.substr(end + 9, size));
        d.remove_prefix(end + 9 + size + 1);
    }
    return fields;
}

TEST_F(JournalSocketTest, EntriesReachTheSocketAndStandardErrorWhenItIsGone) {
    const std::string path = bound("journal", SOCK_DGRAM);
    const int journal = fds.back();
    ASSERT_EQ(installSystemLog(path), SystemLog::journal);

    Log::space.error("move: wid=7 failed\nsecond line 100%s");
    Log::general.info("boot: pid=42");
    const auto first = parseDatagram(receive(journal));
    EXPECT_EQ(first, (std::map<std::string, std::string>{
                         {"MESSAGE", "move: wid=7 failed\nsecond line 100%s"},
                         {"PRIORITY", "3"},
                         {"SYSLOG_IDENTIFIER", "vantorel"},
                         {"VANTOREL_SUBSYSTEM", VANTOREL_APP_ID},
                         {"VANTOREL_CATEGORY", "space"}}));
    const auto second = parseDatagram(receive(journal));
    EXPECT_EQ(second.at("MESSAGE"), "boot: pid=42");
    EXPECT_EQ(second.at("PRIORITY"), "6");
    EXPECT_EQ(second.at("VANTOREL_CATEGORY"), "general");

    // The journal goes away: the entry goes to standard error instead.
    ::close(journal);
    fds.pop_back();
    fs::remove(path);
    const std::string errFile = (dir / "stderr").string();
    const int saved = ::dup(STDERR_FILENO);
    const int file = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(file, STDERR_FILENO);
    Log::picker.error("still heard");
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(file);
    std::ifstream in(errFile);
    std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(err, VANTOREL_APP_ID "[picker] error: still heard\n");
}

} // namespace
} // namespace vantorel::sys
