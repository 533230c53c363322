#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>

// One HTTP answer of the service.
struct QlcHttpAnswer {
    int status = 0;
    QByteArray reason;
    QByteArray body;

    // The body as a JSON object; throws std::runtime_error when it is anything else.
    nlohmann::ordered_json jsonObject() const;
};

// How one post ended, before the endpoint turns failures into QLCException.
struct QlcRestOutcome {
    enum class Kind { Answered, NoAnswer, TimedOut };
    Kind kind = Kind::NoAnswer;
    QlcHttpAnswer answer;  // status 0 and no reason when nothing came back
    QString errorText;     // the network layer's description of a failure
    bool success() const { return kind == Kind::Answered && answer.status >= 200 && answer.status <= 299; }
};

// The REST client of one endpoint: full addresses from the base address, JSON bodies, the bearer
// and refresh tokens, and the single token refresh after a 401. Every request goes through
// QlcNetwork (TLS verified against the system CAs and the configured CA, no redirects, no cache,
// HTTP/1.1 only).
class QlcRestClient {
public:
    static constexpr const char* kRefreshPath = "/api/auth/refresh-token";

    // Throws std::invalid_argument when the base address is not an absolute https address.
    explicit QlcRestClient(const QString& baseUrl);

    // The base address followed by the path, a doubled "/" where they meet collapsed.
    QUrl resolve(const QString& path) const;

    void authorize(const QString& bearer, const QString& refresh);
    void clearAuthorization();
    std::optional<QString> bearerToken() const { return bearer_; }
    QString refreshToken() const { return refresh_; }

    // Posts body to path and waits at most timeoutMs for the outcome, refresh and repetition
    // included. A request that carried a bearer and got 401 refreshes the token once and is
    // repeated once; when the refresh fails the outcome is the 401.
    static QCoro::Task<QlcRestOutcome> post(std::shared_ptr<QlcRestClient> self, QString path, QByteArray body,
                                            qint64 timeoutMs);

private:
    QString base_;
    std::optional<QString> bearer_;
    QString refresh_;
};
