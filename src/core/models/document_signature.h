#pragma once

#include "core/models/cert_chain.h"
#include "core/models/field_settings.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

// Signatures a document already carries, as shown to the user. Filled by the analysis of
// existing signatures; the field registry turns each one into a box on its page.

struct SignatureType {
    MySignType type = MySignType::pades;
    bool hasTimestamp = false;
};

// The local check of a signature (or of its timestamp) and the rules that join it with the
// verification service's verdict on a certificate into status letters.
struct SignatureVerification {
    bool analysed = false;
    bool valid = false;
    // The document was changed after this was signed: a sound signature reads "U".
    bool changedAfterSigning = false;

    // True when the service judged the certificate and it passed.
    static bool checkReliability(const CertChain& element);
    // "S" valid, "C" revoked, "H" on hold, "E" expired or otherwise invalid, "U" unclear.
    static QString checkValidity(const CertChain& element);
    // "S" verified, "F" failed, "U" unclear, "NV" not verified.
    QString checkResult(const CertChain& element) const;
};

// Bounds of a signature field: 1-based page, page units as the PDF library gives field bounds,
// measured from the top-left corner of the unrotated page.
struct SignatureSquare {
    int page = 1;
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
};

struct SignatureAppearance {
    std::vector<SignatureSquare> squares;
};

// One verdict of the verification service on a certificate, kept for the whole run.
struct Cert {
    // The SHA-256 of the certificate's DER in hex: the cache key. Serial and issuer are not
    // enough, since anyone can make a certificate that copies both.
    QString key;
    // The certificate's decimal serial number: its own element in the chain carries it.
    QString serialNumber;
    QList<CertChain> trustChain;
    std::optional<QString> subjectSerialNumber;
};

struct DocumentSignature {
    SignatureType signatureType;
    // The PDF field name, or "Signature" and its number for an envelope signature.
    QString id;
    // "yyyy-MM-ddTHH:mm:ss" in UTC; the timestamp's time for a timestamped envelope signature.
    QString signingDate;
    // Decimal serial number of the signer's certificate as its signer info names it, "0" when it
    // is named by key identifier or not at all.
    QString serialNumber;
    // Cache key (SHA-256 of the DER, hex) of the certificate whose verdict this signature shows:
    // the one whose key verified it, else the one its signer info names; empty without one.
    QString certKey;
    // The timestamp authority's certificate: serial number and cache key, empty when none was
    // identified.
    QString tsaSerialNumber;
    QString tsaCertKey;
    // "yyyy-MM-ddTHH:mm:ss" of the timestamp, empty without one.
    QString timestampDate;
    // The signer info's signature and digest algorithms ("RSA", "SHA256"); empty when unread.
    QString signatureAlgorithm;
    QString digestAlgorithm;
    SignatureVerification verification;
    // The timestamp token stamps this signature and its own signature verifies.
    SignatureVerification timestampVerification;
    // A PDF signature whose byte range reaches the end of the file.
    bool coversWholeFile = false;
    // Envelope level (1 = outermost); -1 for a PDF signature.
    int level = -1;
    SignatureAppearance appearance;
    // What a later update changed, when the verdict is "changed after signing"; empty otherwise.
    QString changeReason;
    // Why the file is damaged, so that another reader may show other content or signatures
    // this analysis could not read; empty for a sound file.
    QString damage;

    // The verdicts on the signer's and the timestamp authority's certificates from the
    // certificate-status cache; the empty element when there is none.
    CertChain getCert() const;
    CertChain getTimestampCert() const;
    // An element of the signer's chain with the given serial number.
    std::optional<CertChain> getIssuerCert(const QString& serialNumber) const;
    // Given name and surname, else common name, of the signer's element; empty without one.
    QString getSignerName() const;

    // The certificate-status cache lives with the analysis, above the records: it tells the
    // lookups how to find an entry by its key when it is made.
    static void setCertFinder(std::function<const Cert*(const QString& key)> finder);
};
