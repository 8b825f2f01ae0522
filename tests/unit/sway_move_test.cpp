// The verified move against a fake sway that answers each request from a script: a command sway
// refuses, and a compositor that reports success but never moves the window.

#include "platform/sway/sway_move.h"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace vantorel;
using namespace vantorel::sway;
using namespace std::chrono_literals;
using json = nlohmann::json;
using Kind = MoveFailure::Kind;
namespace fs = std::filesystem;

namespace {

// Answers every request of one connection with answer(type, payload) until the client hangs up.
class FakeSway {
  public:
    using Answer = std::function<json(uint32_t type, const std::string& payload)>;

    explicit FakeSway(Answer answer) : answer_(std::move(answer)) {
        char tmpl[] = "/tmp/vantorel-fake-sway-XXXXXX";
        dir_ = mkdtemp(tmpl);
        path_ = (dir_ / "sock").string();
        listen_ = Fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, path_.c_str());
        EXPECT_EQ(::bind(listen_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(::listen(listen_.get(), 4), 0);
        thread_ = std::thread([this] { serve(); });
    }
    ~FakeSway() {
        ::shutdown(listen_.get(), SHUT_RDWR);
        thread_.join();
        fs::remove_all(dir_);
    }
    const std::string& path() const { return path_; }
    std::vector<std::string> commands() const { return commands_; }

  private:
    void serve() {
        Fd conn(::accept4(listen_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        for (;;) {
            char header[kHeaderSize];
            if (!conn || ::recv(conn.get(), header, sizeof header, MSG_WAITALL) != sizeof header)
                return;
            uint32_t length = 0, type = 0;
            std::memcpy(&length, header + 6, 4);
            std::memcpy(&type, header + 10, 4);
            std::string payload(length, '\0');
            if (length &&
                ::recv(conn.get(), payload.data(), length, MSG_WAITALL) != ssize_t(length))
                return;
            if (type == 0)
                commands_.push_back(payload);
            const std::string body = answer_(type, payload).dump();
            const std::string reply = encodeHeader(type, uint32_t(body.size())) + body;
            ::send(conn.get(), reply.data(), reply.size(), MSG_NOSIGNAL);
        }
    }

    Answer answer_;
    fs::path dir_;
    std::string path_;
    Fd listen_;
    std::thread thread_;
    std::vector<std::string> commands_;
};

// One output with workspaces "1" (id 10, holding window 21) and "two words" (id 11).
json tree(uint64_t windowOn) {
    auto ws = [&](int id, const std::string& name) {
        json nodes = json::array();
        if (uint64_t(id) == windowOn)
            nodes.push_back({{"id", 21}, {"type", "con"}, {"pid", 300}, {"name", "w"}});
        return json{{"id", id}, {"type", "workspace"}, {"name", name}, {"nodes", nodes}};
    };
    return {{"id", 1},
            {"type", "root"},
            {"nodes",
             {{{"id", 2},
               {"type", "output"},
               {"name", "HEADLESS-1"},
               {"current_workspace", "1"},
               {"nodes", {ws(10, "1"), ws(11, "two words")}}}}}};
}

} // namespace

TEST(SwayMoveUnitTest, RefusalsAndUnappliedMovesAreFailures) {
    struct Case {
        const char* what;
        json commandAnswer;
        Kind expected;
        std::string message;
    } cases[] = {
        {"sway refuses the command", json::parse(R"([{"success":false,"error":"Can't move"}])"),
         Kind::refused, "Can't move"},
        {"the window went away meanwhile",
         json::parse(R"([{"success":false,"error":"No matching node."}])"), Kind::noSuchWindow,
         "No matching node."},
        {"success, but nothing moves", json::parse(R"([{"success":true}])"), Kind::notApplied,
         "window 21 is not on workspace \"two words\""},
        {"an answer of another shape", json::parse(R"({"success":true})"), Kind::refused, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The window stays on workspace "1" whatever sway answers.
        FakeSway sway([&](uint32_t type, const std::string&) -> json {
            return type == 0 ? c.commandAnswer : tree(10);
        });
        SwayConnection conn(sway.path());
        auto r = moveWindowToSpaceIndex(conn, 21, 2, 100ms);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, c.expected);
        if (!c.message.empty()) {
            EXPECT_EQ(r.error().message, c.message);
        }
        EXPECT_EQ(sway.commands(), std::vector<std::string>{
                                       "[con_id=21] move container to workspace \"two words\""});
    }
}

TEST(SwayMoveUnitTest, AMoveAppliedLaterIsWaitedFor) {
    std::atomic<int> treesAfterCommand = -1;
    FakeSway sway([&](uint32_t type, const std::string&) -> json {
        if (type == 0) {
            treesAfterCommand = 0;
            return json::parse(R"([{"success":true}])");
        }
        // The window arrives at the third look after the command.
        const int looks = treesAfterCommand < 0 ? -1 : ++treesAfterCommand;
        return tree(looks >= 3 ? 11 : 10);
    });
    SwayConnection conn(sway.path());
    auto r = moveWindowToSpaceIndex(conn, 21, 2, 1s);
    EXPECT_TRUE(r) << r.error().message;
    EXPECT_EQ(treesAfterCommand, 3);
}

// An id that is no window is never moved: sway's words when it does not know the id, ours when
// it names something else (here a workspace), found through a command that changes nothing.
TEST(SwayMoveUnitTest, AnIdThatIsNoWindowIsNotMoved) {
    struct Case {
        const char* what;
        uint32_t id;
        json nopAnswer;
        std::string message;
    } cases[] = {
        {"unknown to sway", 987,
         json::parse(R"([{"success":false,"parse_error":false,"error":"No matching node."}])"),
         "No matching node."},
        {"a workspace", 10, json::parse(R"([{"success":true}])"), "con_id 10 is not a window"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSway sway([&](uint32_t type, const std::string&) -> json {
            return type == 0 ? c.nopAnswer : tree(10);
        });
        SwayConnection conn(sway.path());
        auto r = moveWindowToSpaceIndex(conn, c.id, 2, 100ms);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, Kind::noSuchWindow);
        EXPECT_EQ(r.error().message, c.message);
        EXPECT_EQ(sway.commands(),
                  std::vector<std::string>{"[con_id=" + std::to_string(c.id) + "] nop"});
    }
}
