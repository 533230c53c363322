#pragma once

#include "qlc/qlc_client_config2.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <vector>

class QLCDiscoveryResponse;
struct QLCService;

using QlcEndpoint = std::shared_ptr<QlcClientConfig2>;

// The process-wide registry of service endpoints. Endpoints are shared: the sign-in loops make an
// element of enabledClients the endpoint in use and set its flags in place.
class QlcConfig2 {
public:
    // Created on first use: discoveryClient from the product environment's discovery address.
    // Throws QLCException "C002" "Init rest client2" when that address is not https.
    static QlcConfig2& instance();
    // Tests: a fresh registry on next use.
    static void resetInstance();
    // Lets the store hand the services it kept to the registry while it starts.
    static void connectStore();

    QlcEndpoint discoveryClient;
    // The endpoint in use; unset until discovery, setEnvironmentToUse or a sign-in loop sets it.
    QlcEndpoint qlcClient;
    // Unset until setEnvironmentToUse, and unset after it when the service has no https
    // verification address: certificates are then not checked.
    QlcEndpoint verifyClient;
    std::vector<QlcEndpoint> availableClients;
    std::vector<QlcEndpoint> enabledClients;

    // qlcClient ("quillora") and verifyClient ("verify") rebuilt from the product environment.
    // Throws, changing nothing, only when the signing service's address cannot make an endpoint.
    void setEnvironmentToUse();
    // One endpoint per discovered service, in order; the first becomes the endpoint in use. A
    // service whose address cannot make an endpoint (not https) is skipped with a WARNING line.
    // Without any usable service nothing changes. Returns the services kept, in order.
    std::vector<QLCService> setAvailableClients(const QLCDiscoveryResponse& answer);
    // From stored "key|uri" texts. An empty list keeps the previous one; a text without exactly
    // two parts, or whose address cannot make an endpoint, is skipped (with a WARNING line).
    void setEnabledServices(const QStringList& services);
    // "key|uri" of every enabled endpoint of enabledClients, in order.
    QStringList getEnabledServices() const;

    // Forgets the bearer of the endpoint in use; nothing to do while none was ever made.
    QCoro::Task<> clearInUseAuthorization();

private:
    QlcConfig2();
};
