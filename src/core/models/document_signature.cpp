/*
 * Turns the service's verdict on a certificate and the local check of a signature into status
 * letters, and finds the certificate elements a signature shows. The lookups share one
 * process-wide finder that setCertFinder installs, so a record holds only cache keys and its
 * answers follow what the cache holds at the time of the call. checkResult tests the local flags
 * first and only then maps the letter from checkValidity to the final one.
 */
#include "core/models/document_signature.h"

namespace {

// Without a cache no certificate was asked about.
std::function<const Cert*(const QString&)>& certFinder() {
    static std::function<const Cert*(const QString&)> finder;
    return finder;
}

// The first element with `elementSerial` (the certificate's own serial when none is given) in the
// chain cached for one certificate.
std::optional<CertChain> findElement(const QString& key, const std::optional<QString>& elementSerial = {}) {
    // The cached record is only borrowed during the call; the element goes out as a copy, so
    // callers hold no pointer into the cache.
    const Cert* cert = certFinder() ? certFinder()(key) : nullptr;
    if (!cert)
        return std::nullopt;
    const QString& serial = elementSerial.value_or(cert->serialNumber);
    for (const CertChain& element : cert->trustChain)
        if (element.serialNumber && *element.serialNumber == serial)
            return element;
    return std::nullopt;
}

}  // namespace

bool SignatureVerification::checkReliability(const CertChain& element) {
    return !element.status.isEmpty() && !element.revocation.isEmpty() && element.status == QLatin1String("PASSED");
}

QString SignatureVerification::checkValidity(const CertChain& element) {
    // PASSED alone is not enough: with an empty revocation it falls through, to "E" when the
    // validity is INVALID and to "U" when it is VALID.
    if (element.status == QLatin1String("PASSED")) {
        if (element.revocation == QLatin1String("GOOD") && element.validity == QLatin1String("VALID"))
            return QStringLiteral("S");
        if (element.revocation == QLatin1String("REVOKED"))
            return element.revocationReason == QLatin1String("certificateHold") ? QStringLiteral("H")
                                                                                : QStringLiteral("C");
    }
    if (element.validity == QLatin1String("INVALID"))
        return QStringLiteral("E");
    return QStringLiteral("U");
}

QString SignatureVerification::checkResult(const CertChain& element) const {
    if (!analysed)
        return QStringLiteral("NV");
    if (!valid || !checkReliability(element))
        return QStringLiteral("F");
    const QString validity = checkValidity(element);
    if (validity == QLatin1String("S"))
        return changedAfterSigning ? QStringLiteral("U") : QStringLiteral("S");
    if (validity == QLatin1String("C"))
        return QStringLiteral("F");
    if (validity == QLatin1String("U"))
        return QStringLiteral("NV");
    // Left are "H" and "E": a certificate on hold or not valid leaves the result open instead of
    // failing it.
    return QStringLiteral("U");
}

CertChain DocumentSignature::getCert() const { return findElement(certKey).value_or(CertChain()); }

CertChain DocumentSignature::getTimestampCert() const { return findElement(tsaCertKey).value_or(CertChain()); }

std::optional<CertChain> DocumentSignature::getIssuerCert(const QString& serial) const {
    return findElement(certKey, serial);
}

QString DocumentSignature::getSignerName() const {
    const auto element = findElement(certKey);
    if (!element)
        return QString();
    // With only one of the two names filled the common name is used, so no half name is shown.
    if (element->givenName && !element->givenName->isEmpty() && element->surName && !element->surName->isEmpty())
        return *element->givenName + QLatin1Char(' ') + *element->surName;
    return element->commonName.value_or(QString());
}

void DocumentSignature::setCertFinder(std::function<const Cert*(const QString& key)> finder) {
    certFinder() = std::move(finder);
}
