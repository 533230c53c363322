#pragma once

#include "signatures/cms/x509.h"

#include <QByteArray>
#include <QList>

#include <nlohmann/json.hpp>

#include <memory>

// One certificate of the signer profile: its DER bytes, checked to be one DER SEQUENCE, and the
// certificate read from them (none when the reader refuses them).
struct SignerX509 {
    explicit SignerX509(QByteArray derBytes);
    QByteArray der;
    std::shared_ptr<const cms::X509> x509;
};

// The signer's certificates in profile order; PAdES signing uses the first.
struct SignerCertificate {
    QList<SignerX509> certificates;

    // "certificates": standard base64 of DER certificates; "serialNumber" a string when present.
    // Fails on bad base64, a value that is not one DER SEQUENCE, or a wrong JSON type.
    static SignerCertificate fromJson(const nlohmann::ordered_json& object);
};
