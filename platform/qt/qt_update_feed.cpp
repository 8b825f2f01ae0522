/*
 * Fetches a URL with one GET and hands the caller either the body or a failure text. Two handlers
 * on the reply share a flag: the progress handler watches the size and may abort, and the finished
 * handler, which runs after success, failure and abort alike, turns the outcome into the one
 * result.
 */
#include "platform/qt/qt_update_feed.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

namespace vantorel::qt {

QtUpdateFeedFetcher::QtUpdateFeedFetcher(std::chrono::milliseconds timeout)
    : timeout_(timeout), manager_(std::make_unique<QNetworkAccessManager>()) {}

QtUpdateFeedFetcher::~QtUpdateFeedFetcher() = default;

void QtUpdateFeedFetcher::fetch(const std::string& url, std::function<void(FeedFetchResult)> done) {
    QNetworkRequest request(QUrl(QString::fromStdString(url), QUrl::StrictMode));
    request.setTransferTimeout(static_cast<int>(timeout_.count()));
    // Redirects may not leave https; the feed's content is checked afterwards anyway.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(3);
    request.setRawHeader("Accept", "application/json");

    QNetworkReply* reply = manager_->get(request);
    auto tooLarge = std::make_shared<bool>(false);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply, tooLarge](qint64 received, qint64) {
                         // The limit itself passes: 65536 bytes are accepted, 65537 are not. The
                         // flag is set before abort(), which makes the reply finish, so the
                         // finished handler sees it.
                         if (received > kMaxFeedBytes && !*tooLarge) {
                             *tooLarge = true;
                             reply->abort();
                         }
                     });
    QObject::connect(reply, &QNetworkReply::finished, reply,
                     [reply, tooLarge, done = std::move(done)] {
                         // Deletion waits for the event loop, as this runs in the reply's own
                         // signal and still reads from it below.
                         reply->deleteLater();
                         const auto error = reply->error();
                         // Tested first: our own abort also ends in OperationCanceledError and
                         // would otherwise be reported as a time-out.
                         if (*tooLarge) {
                             done(Failed{FeedFetchError{"the answer is too large for a feed"}});
                         } else if (error == QNetworkReply::OperationCanceledError ||
                                    error == QNetworkReply::TimeoutError) {
                             // The transfer time-out aborts with one of these.
                             done(Failed{FeedFetchError{"no answer in time"}});
                         } else if (error != QNetworkReply::NoError) {
                             // HTTP error statuses such as 404 end here too, so the body of an
                             // error page is not taken for a feed.
                             done(Failed{FeedFetchError{reply->errorString().toStdString()}});
                         } else {
                             done(FeedFetchResult(reply->readAll().toStdString()));
                         }
                     });
}

} // namespace vantorel::qt
