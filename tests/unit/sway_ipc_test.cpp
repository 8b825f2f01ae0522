// The sway IPC client against a fake sway that answers with raw bytes: whatever the other end
// sends, the client answers with a value or a typed error.

#include "platform/sway/ipc.h"
#include "tests/fakes/fake_sway_server.h"
#include "tests/support/temp_dir.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace vantorel;
using namespace vantorel::sway;
using namespace std::chrono_literals;
using Kind = IpcError::Kind;
using test::FakeSwayServer;

namespace {

std::string message(uint32_t type, const std::string& payload) {
    return encodeHeader(type, static_cast<uint32_t>(payload.size())) + payload;
}

} // namespace

TEST(SwayIpcTest, SendsTheRequestAndReadsItsAnswer) {
    FakeSwayServer server;
    // An event on the connection before the answer is no answer: it is passed over.
    server.replyOnce(message(kEventBit | 5, R"({"change":"run"})") +
                     message(0, R"([{"success":true}])"));
    auto conn = IpcConnection::connect(server.path());
    ASSERT_TRUE(conn);
    auto answer = conn->command("workspace number 2");
    ASSERT_TRUE(answer) << printed(answer.error());
    EXPECT_EQ(answer.value(), nlohmann::json::parse(R"([{"success":true}])"));
    EXPECT_EQ(server.requests(), std::vector{message(0, "workspace number 2")});
}

// One outcome per command, whatever the members hold; an answer of another shape is none.
TEST(SwayIpcTest, RunCommandAnswersReadAsOneOutcomePerCommand) {
    using Outcomes = std::vector<CommandOutcome>;
    struct Case {
        const char* answer;
        std::optional<Outcomes> expected;
    } cases[] = {
        {R"([{"success":true},{"success":false,"parse_error":true,"error":"Unknown command"}])",
         Outcomes{{true, ""}, {false, "Unknown command"}}},
        {R"([{"success":false}])", Outcomes{{false, ""}}},
        // A success that is not `true` is none, an error that is no string no text.
        {R"([{"success":1,"error":7},{"success":"true"}])", Outcomes{{false, ""}, {false, ""}}},
        {"[]", std::nullopt},
        {R"({"success":true})", std::nullopt},
        {R"([{"success":true},"ok"])", std::nullopt},
        {"null", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(commandOutcomes(nlohmann::json::parse(c.answer)), c.expected) << c.answer;
}

TEST(SwayIpcTest, MalformedAnswersAreTypedErrorsAndCloseTheConnection) {
    std::string oversized = encodeHeader(4, 1u << 20);
    struct Case {
        const char* what;
        std::string reply;
        bool keepOpen;
        Kind expected;
    } cases[] = {
        {"wrong magic", "i3-ipx" + message(4, "{}").substr(6), false, Kind::malformedHeader},
        {"answer to another request", message(1, "[]"), false, Kind::malformedHeader},
        {"short header, then hang-up", std::string("i3-ip"), false, Kind::closed},
        {"payload larger than the limit", oversized, true, Kind::oversized},
        {"payload cut short, then hang-up", message(4, R"({"id":1,"nodes":[]})").substr(0, 20),
         false, Kind::closed},
        {"payload cut short, connection kept", message(4, R"({"id":1})").substr(0, 18), true,
         Kind::timedOut},
        {"nothing at all, connection kept", "", true, Kind::timedOut},
        {"garbage JSON", message(4, "{\"id\": 1,,}"), false, Kind::malformedJson},
        {"binary garbage", message(4, std::string("\xff\x00\x01", 3)), false, Kind::malformedJson},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSwayServer server;
        server.replyOnce(c.reply, c.keepOpen);
        auto conn = IpcConnection::connect(server.path(), {200ms, 64 * 1024});
        ASSERT_TRUE(conn);
        auto answer = conn->request(MessageType::getTree);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().kind, c.expected) << printed(answer.error());
        // Out of step with the server: nothing more is read from it.
        EXPECT_FALSE(conn->open());
        auto again = conn->request(MessageType::getTree);
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error().kind, Kind::closed);
    }
}

TEST(SwayIpcTest, ConnectFailuresAreTyped) {
    const test::TempDir temp("vantorel-ipc");
    const std::filesystem::path& dir = temp.path();
    EXPECT_EQ(IpcConnection::connect((dir / "missing").string()).error().kind, Kind::noSocket);
    EXPECT_EQ(IpcConnection::connect("").error().kind, Kind::noSocket);
    {
        // A socket file nobody listens on any more.
        Fd s(::socket(AF_UNIX, SOCK_STREAM, 0));
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, (dir / "stale").c_str());
        ASSERT_EQ(::bind(s.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    }
    EXPECT_EQ(IpcConnection::connect((dir / "stale").string()).error().kind, Kind::refused);

    const char* saved = std::getenv("SWAYSOCK");
    const std::string keep = saved ? saved : "";
    unsetenv("SWAYSOCK");
    EXPECT_EQ(IpcConnection::connectFromEnvironment().error().kind, Kind::noSocket);
    if (saved)
        setenv("SWAYSOCK", keep.c_str(), 1);
}

TEST(SwayIpcTest, EventStreamReadsEventsIncrementally) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    Fd sway(fds[0]);
    IpcEventStream stream(Fd(fds[1]), {200ms, 1024});

    const std::string first =
        message(kEventBit | 5, R"({"change":"run","binding":{"command":"nop a"}})");
    const std::string second = message(kEventBit | 3, R"({"change":"move"})");
    const std::string both = first + second;
    // Split inside the first header and inside the second payload.
    ASSERT_EQ(::send(sway.get(), both.data(), 7, 0), 7);
    auto none = stream.readAvailable();
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    const size_t cut = first.size() + kHeaderSize + 3;
    ASSERT_EQ(::send(sway.get(), both.data() + 7, cut - 7, 0), ssize_t(cut - 7));
    auto one = stream.waitForEvents(1s);
    ASSERT_TRUE(one) << printed(one.error());
    ASSERT_EQ(one->size(), 1u);
    EXPECT_EQ(one->at(0).type, 5u);
    EXPECT_EQ(one->at(0).payload["binding"]["command"], "nop a");
    ASSERT_EQ(::send(sway.get(), both.data() + cut, both.size() - cut, 0),
              ssize_t(both.size() - cut));
    auto two = stream.waitForEvents(1s);
    ASSERT_TRUE(two);
    ASSERT_EQ(two->size(), 1u);
    EXPECT_EQ(two->at(0).type, 3u);

    // Nothing more within the bound: a time-out, the stream still usable.
    auto quiet = stream.waitForEvents(50ms);
    ASSERT_FALSE(quiet);
    EXPECT_EQ(quiet.error().kind, Kind::timedOut);

    sway.reset();
    auto ended = stream.readAvailable();
    ASSERT_FALSE(ended);
    EXPECT_EQ(ended.error().kind, Kind::closed);
}

TEST(SwayIpcTest, EventStreamEndsOnMalformedOrOversizedEvents) {
    struct Case {
        const char* what;
        std::string bytes;
        Kind expected;
    } cases[] = {
        {"wrong magic", "xx-ipc" + message(5, "{}").substr(6), Kind::malformedHeader},
        {"oversized", encodeHeader(kEventBit | 5, 1u << 30), Kind::oversized},
        {"garbage JSON", message(kEventBit | 5, "{nope"), Kind::malformedJson},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        Fd sway(fds[0]);
        IpcEventStream stream(Fd(fds[1]), {200ms, 1024});
        ASSERT_EQ(::send(sway.get(), c.bytes.data(), c.bytes.size(), 0), ssize_t(c.bytes.size()));
        auto got = stream.waitForEvents(1s);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().kind, c.expected);
        EXPECT_EQ(stream.readAvailable().error().kind, Kind::closed);
    }
}

// sway passes a client's title through as the client set it: bytes that are no UTF-8 are kept
// exactly, and never cost the rest of the answer; what is no JSON still is none.
TEST(SwayIpcTest, StringsThatAreNotUtf8KeepTheirBytes) {
    struct Case {
        const char* what;
        std::string text; // the string's bytes, as sent
    } cases[] = {
        {"Latin-1", "caf\xe9"},
        {"a cut sequence before a valid one", "\xc3(\xc3\xa9"},
        {"overlong and surrogate", "\xc0\xaf \xed\xa0\x80"},
        {"past U+10FFFF", "\xf4\x90\x80\x80"},
        {"every high byte alone", "\x80\xbf\xc0\xff"},
        // The code points the reading lends to stray bytes, really sent, beside stray bytes.
        {"plane 16's last code points", "\xf4\x8f\xbe\x80\xe9\xf4\x8f\xbd\xbf\xf4\x8f\xbf\xbf"},
        {"valid UTF-8", "r\xc3\xa9sum\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string payload =
            R"({"nodes":[{"name":")" + c.text + R"(","id":7}],")" + c.text + R"(":true})";
        const std::optional<nlohmann::json> j = parseKeepingBytes(payload);
        ASSERT_TRUE(j);
        EXPECT_EQ((*j)["nodes"][0]["name"].get<std::string>(), c.text);
        EXPECT_EQ((*j)["nodes"][0]["id"], 7);
        EXPECT_TRUE(j->contains(c.text));
    }
    EXPECT_FALSE(parseKeepingBytes("{\"a\":1,\xe9}"));
    EXPECT_FALSE(parseKeepingBytes("{\"a\":\"caf\xe9\""));

    // Through the event stream: a title change of such a window is an event like any other.
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    Fd sway(fds[0]);
    IpcEventStream stream(Fd(fds[1]), {200ms, 1024});
    const std::string event =
        message(kEventBit | 3, "{\"change\":\"title\",\"container\":{\"name\":\"caf\xe9\"}}");
    ASSERT_EQ(::send(sway.get(), event.data(), event.size(), 0), ssize_t(event.size()));
    auto got = stream.waitForEvents(1s);
    ASSERT_TRUE(got) << printed(got.error());
    ASSERT_EQ(got->size(), 1u);
    EXPECT_EQ(got->at(0).payload["container"]["name"].get<std::string>(), "caf\xe9");
}
