/*
 * Sends JSON posts to one https endpoint and reports how each ended as a value. post starts a
 * timer, sends through sendOnce, and after a 401 fetches new tokens and sends again. The timer
 * callback and the coroutines share one Deadline: the callback marks it expired and aborts the
 * reply in flight, and sendOnce turns that into TimedOut. The client holds the current token pair,
 * which a successful refresh replaces for later posts too.
 */
#include "qlc/qlc_rest_client.h"

#include "core/clock.h"
#include "qlc/qlc_network.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <qcoro/qcoronetworkreply.h>

#include <stdexcept>

nlohmann::ordered_json QlcHttpAnswer::jsonObject() const {
    // With exceptions off, invalid text gives a discarded value, so bad JSON and a valid
    // non-object such as [1] both end in runtime_error.
    nlohmann::ordered_json json = nlohmann::ordered_json::parse(body.toStdString(), nullptr, false);
    if (json.is_discarded())
        throw std::runtime_error("the answer is not JSON");
    if (!json.is_object())
        throw std::runtime_error("the answer is not a JSON object");
    return json;
}

QlcRestClient::QlcRestClient(const QString& baseUrl) : base_(baseUrl) {
    const QUrl url(baseUrl, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        throw std::invalid_argument("not an https address: " + baseUrl.toStdString());
}

QUrl QlcRestClient::resolve(const QString& path) const {
    QString joined = base_;
    // Plain joining keeps the base's own path, which QUrl::resolved would drop for a path starting
    // with "/": "/v1/" and "/a" give "/v1/a". No slash is added when both lack one.
    if (joined.endsWith('/') && path.startsWith('/'))
        joined.chop(1);
    joined += path;
    return QUrl(joined, QUrl::StrictMode);
}

void QlcRestClient::authorize(const QString& bearer, const QString& refresh) {
    bearer_ = bearer;
    refresh_ = refresh;
}

void QlcRestClient::clearAuthorization() {
    bearer_.reset();
    refresh_.clear();
}

namespace {

// The one deadline of a post: when it passes, the reply in flight is aborted and the post reads
// as timed out, whatever the aborted reply reports.
struct Deadline {
    QPointer<QNetworkReply> reply;
    bool expired = false;
};

QNetworkRequest makeRequest(const QUrl& url, const std::optional<QString>& bearer) {
    QNetworkRequest request(url);
    request.setSslConfiguration(QlcNetwork::instance().sslConfiguration());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("Accept", "application/json");
    if (bearer)
        request.setRawHeader("Authorization", "Bearer " + bearer->toUtf8());
    // A redirect comes back as an answer with its 3xx status, so credentials and bearer are not
    // sent on to another address.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    return request;
}

QCoro::Task<QlcRestOutcome> sendOnce(std::shared_ptr<Deadline> deadline, QUrl url, QByteArray body,
                                     std::optional<QString> bearer) {
    QlcRestOutcome out;
    if (deadline->expired) {
        out.kind = QlcRestOutcome::Kind::TimedOut;
        co_return out;
    }
    QPointer<QNetworkReply> reply = QlcNetwork::instance().manager().post(makeRequest(url, bearer), body);
    // Stored before the wait so that the timer can abort this reply; the wait has no time limit of
    // its own.
    deadline->reply = reply;
    if (!reply->isFinished())
        co_await qCoro(reply.data()).waitForFinished();
    deadline->reply.clear();
    if (!reply) {
        out.errorText = QStringLiteral("the request was dropped");
        co_return out;
    }
    // Deletion is put off to the event loop because this code may be running inside the reply's
    // own finished signal, and the reply is still read below.
    reply->deleteLater();
    if (deadline->expired) {
        out.kind = QlcRestOutcome::Kind::TimedOut;
        co_return out;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    out.answer.status = status.isValid() ? status.toInt() : 0;
    out.answer.reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
    out.answer.body = reply->readAll();
    out.errorText = reply->errorString();
    out.kind = out.answer.status > 0 ? QlcRestOutcome::Kind::Answered : QlcRestOutcome::Kind::NoAnswer;
    // Qt also reports an error for 4xx and 5xx statuses, so the error counts only for 2xx: a 500
    // stays Answered with its body.
    if (out.kind == QlcRestOutcome::Kind::Answered && out.answer.status >= 200 && out.answer.status <= 299 &&
        reply->error() != QNetworkReply::NoError) {
        // A 2xx whose body could not be received whole is no answer.
        out.kind = QlcRestOutcome::Kind::NoAnswer;
        out.answer = {};
    }
    co_return out;
}

}  // namespace

// Holding the client by shared_ptr keeps it alive while the coroutine is suspended.
QCoro::Task<QlcRestOutcome> QlcRestClient::post(std::shared_ptr<QlcRestClient> self, QString path, QByteArray body,
                                                qint64 timeoutMs) {
    auto deadline = std::make_shared<Deadline>();
    Scheduler& scheduler = Scheduler::instance();
    // One timer covers all sends: with timeoutMs 30000 and a first send of 20000, refresh and
    // repetition share the remaining 10000.
    const Scheduler::TaskId timer = scheduler.schedule(timeoutMs, [deadline] {
        deadline->expired = true;
        if (deadline->reply)
            deadline->reply->abort();
    });

    // Copied because another post may replace the tokens during the wait; the refresh then names
    // the bearer this request carried.
    const std::optional<QString> sentBearer = self->bearer_;
    const QString sentRefresh = self->refresh_;
    QlcRestOutcome out = co_await sendOnce(deadline, self->resolve(path), body, sentBearer);
    if (out.kind == QlcRestOutcome::Kind::Answered && out.answer.status == 401 && sentBearer) {
        const nlohmann::ordered_json refreshBody = {{"accessToken", sentBearer->toStdString()},
                                                    {"refreshToken", sentRefresh.toStdString()}};
        const QlcRestOutcome refreshed = co_await sendOnce(deadline, self->resolve(QString::fromLatin1(kRefreshPath)),
                                                           QByteArray::fromStdString(refreshBody.dump()), sentBearer);
        std::optional<QString> newBearer;
        QString newRefresh;
        if (refreshed.success()) {
            try {
                const nlohmann::ordered_json answer = refreshed.answer.jsonObject();
                if (answer.contains("accessToken") && answer["accessToken"].is_string()) {
                    newBearer = QString::fromStdString(answer["accessToken"].get<std::string>());
                    if (answer.contains("refreshToken") && answer["refreshToken"].is_string())
                        newRefresh = QString::fromStdString(answer["refreshToken"].get<std::string>());
                }
            } catch (const std::exception&) {
                // An unreadable refresh answer is a failed refresh.
            }
        }
        // A timeout replaces the 401; any other failed refresh keeps it, and the stored tokens
        // stay unchanged.
        if (refreshed.kind == QlcRestOutcome::Kind::TimedOut) {
            out = refreshed;
        } else if (newBearer) {
            self->authorize(*newBearer, newRefresh);
            // The second answer is final, even if it is another 401, so there is no loop.
            out = co_await sendOnce(deadline, self->resolve(path), body, newBearer);
        }
    }
    scheduler.cancel(timer);
    co_return out;
}
