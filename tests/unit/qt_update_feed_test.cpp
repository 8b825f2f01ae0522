// The Qt update feed against the real thing: a feed served on 127.0.0.1 by
// the test.

#include "platform/qt/qt_update_feed.h"
#include "services/updater.h"
#include "tests/fakes/fake_updates.h"
#include "tests/support/offscreen_app.h"

#include <QApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace vantorel;
using vantorel::test::offscreenApplication;
using vantorel::test::RecordingPresenter;

namespace {

// Answers every request on 127.0.0.1 with one canned HTTP response, or never
// answers at all when the response is empty.
class CannedServer {
  public:
    // The handlers capture this, which stays valid because a QTcpServer member makes the class
    // neither copyable nor movable.
    explicit CannedServer(QByteArray response) : response_(std::move(response)) {
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            // One newConnection signal can stand for several waiting connections, so the loop
            // takes them until none is left.
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    request_ += socket->readAll();
                    // A request may arrive in pieces, each with its own readyRead, so the bytes
                    // add up in request_ and nothing is sent before the blank line that ends the
                    // headers. An empty response returns here too and leaves the connection open,
                    // which is how a silent server is played.
                    if (!request_.contains("\r\n\r\n") || response_.isEmpty())
                        return;
                    socket->write(response_);
                    // Qt closes the socket only after the pending bytes are written, so the
                    // response is not cut short.
                    socket->disconnectFromHost();
                });
            }
        });
        // No port is given, so the system picks a free one and url() reads it back. A fatal ASSERT
        // cannot be used in a constructor.
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost));
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(server_.serverPort()) + path;
    }
    const QByteArray& request() const { return request_; }

  private:
    QTcpServer server_;
    QByteArray response_;
    QByteArray request_;
};

QByteArray ok(const QByteArray& body) {
    // The length is counted from the body, so "<html>moved</html>" is announced as 18 bytes.
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// Runs one check against `feedURL` and returns what the user was told.
std::vector<std::string> check(const std::string& feedURL,
                               std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
    offscreenApplication();
    qt::QtUpdateFeedFetcher fetcher(timeout);
    installUpdateFeedFetcher(&fetcher);
    RecordingPresenter presenter;
    UpdateController controller(feedURL, "0.9.1");
    controller.start();
    controller.checkNow();
    // Waiting runs the event loop, which the server in this same thread needs in order to answer.
    // The 30 s bound is longer than the default 15 s fetch timeout, so a stalled fetch can report
    // its own error first.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !presenter.said.empty(); }, 30000));
    // The fetcher is a local, so the installed pointer must be cleared before it goes out of
    // scope.
    installUpdateFeedFetcher(nullptr);
    return presenter.said;
}

} // namespace

TEST(QtUpdateFeedTest, CheckAgainstALocalFeedReportsWhatItServes) {
    offscreenApplication();
    struct Case {
        QByteArray response;
        std::string said;
    };
    // The running version is 0.9.1. Parts compare as numbers: 0.10.0 is newer because 10 > 9,
    // though as text it would sort first. The older 0.2 is answered with the running version, not
    // the feed's.
    const Case cases[] = {
        {ok(R"({"version":"0.10.0","url":"https://quillon.com/vantorel"})"),
         "update 0.10.0 https://quillon.com/vantorel"},
        {ok(R"({"version":"0.9.1","url":"https://quillon.com/vantorel"})"), "up to date 0.9.1"},
        {ok(R"({"version":"0.2","url":"https://quillon.com/vantorel"})"), "up to date 0.9.1"},
        {ok(R"({"version":"0.10.0"})"),
         "error the update feed is malformed: \"url\" is missing or not a string"},
        {ok("<html>moved</html>"), "error the update feed is malformed: not JSON"},
        {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
         "error could not reach the update feed: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        CannedServer server(c.response);
        const auto said = check(server.url("/vantorel/update.json"));
        ASSERT_EQ(said.size(), 1u);
        // Qt's wording of HTTP errors is its own; the start is ours.
        EXPECT_EQ(said[0].substr(0, c.said.size()), c.said);
        EXPECT_TRUE(server.request().startsWith("GET /vantorel/update.json HTTP/1.1\r\n"))
            << server.request().toStdString();
    }
}

TEST(QtUpdateFeedTest, UnreachableSilentOrOversizedFeedIsAnError) {
    offscreenApplication();
    std::string closedURL;
    {
        // Listening and then closing at the end of the block yields a port number that nobody
        // listens on any more, so the connection is refused.
        QTcpServer gone;
        ASSERT_TRUE(gone.listen(QHostAddress::LocalHost));
        closedURL = "http://127.0.0.1:" + std::to_string(gone.serverPort()) + "/update.json";
    }
    EXPECT_EQ(check(closedURL), std::vector<std::string>{
                                    "error could not reach the update feed: Connection refused"});

    CannedServer silent{QByteArray()};
    EXPECT_EQ(check(silent.url("/update.json"), std::chrono::milliseconds(300)),
              std::vector<std::string>{"error could not reach the update feed: no answer in time"});

    // The body is 204800 spaces with a matching Content-Length, and the expected error names the
    // size, not the missing JSON.
    CannedServer huge(ok(QByteArray(200 * 1024, ' ')));
    EXPECT_EQ(check(huge.url("/update.json")),
              std::vector<std::string>{
                  "error could not reach the update feed: the answer is too large for a feed"});
}
