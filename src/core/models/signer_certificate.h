#pragma once

#include <QByteArray>
#include <QList>

#include <nlohmann/json.hpp>

// One certificate of the signer profile: its DER bytes, checked to be one DER SEQUENCE.
struct SignerX509 {
    explicit SignerX509(QByteArray derBytes) : der(std::move(derBytes)) {}
    QByteArray der;
};

// The signer's certificates in profile order; PAdES signing uses the first.
struct SignerCertificate {
    QList<SignerX509> certificates;

    // "certificates": standard base64 of DER certificates; "serialNumber" a string when present.
    // Fails on bad base64, a value that is not one DER SEQUENCE, or a wrong JSON type.
    static SignerCertificate fromJson(const nlohmann::ordered_json& object);
};
