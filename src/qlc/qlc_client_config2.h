#pragma once

#include "qlc/qlc_rest_client.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

// One service endpoint: its key, base address, page addresses, the two sign-in flags and the REST
// client bound to the base address. post() is the only way a request reaches the network.
// Endpoints are shared (std::shared_ptr) between the registry's lists.
class QlcClientConfig2 {
public:
    QlcClientConfig2(QString key, QString uri);

    // Creates the REST client for uri; throws QLCException "C002" "Init rest client2" when it
    // cannot be made (uri is not an https address).
    void init();

    // Posts body (a JSON text) to uri + path, with exactly the bearer header asked for, and waits
    // at most timeoutSeconds. Fails with QLCException only: "C001" "Timeout2" on time-out, "C002"
    // with the status and reason ("000 - NO.RESPONSE" without an answer), "C002" "POST3 service "
    // + path on anything else. The endpoint may be dropped while the call runs.
    QCoro::Task<QlcHttpAnswer> post(QString path, int timeoutSeconds, std::optional<QString> bearer, QByteArray body);

    // The REST client forgets both tokens and stops sending an Authorization header.
    QCoro::Task<> clearPersistedAuthorization();

    QString key;
    QString uri;
    QString verify;
    QString recovery;
    QString support;
    QString guide;
    bool enabled = false;
    bool checked = false;
    std::shared_ptr<QlcRestClient> restApiClient;
};
