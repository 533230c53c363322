#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// One element of the trust chain of a verified certificate.
struct CertChain {
    QString status;
    QString statusDetail;
    std::optional<QString> serialNumber;
    std::optional<QString> subjectSerialNumber;
    std::optional<QString> subjectDN;
    std::optional<QString> commonName;
    std::optional<QString> givenName;
    std::optional<QString> surName;
    std::optional<QString> notAfter;
    std::optional<QString> notBefore;
    QString revocation;
    QString revocationReason;
    QString validity;
    std::optional<QString> issuerDN;
    std::optional<QString> issuerSN;

    // An object, or null (every key missing).
    static CertChain fromJson(const nlohmann::ordered_json& json);
};
