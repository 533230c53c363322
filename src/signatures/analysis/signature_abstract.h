#pragma once

#include "signatures/cms/big_integer.h"
#include "signatures/cms/pkcs7_signer_info.h"
#include "signatures/cms/x509.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Records of the analysis worker: built there from the document's bytes and handed back whole.
// They hold only values (DER views share an immutable buffer), so they may cross threads.

struct SignatureAbstract {
    // Certificates carried by the CMS that holds the signature.
    std::vector<cms::X509> certificates;
    std::optional<cms::Pkcs7SignerInfo> signerInfo;
    bool analysed = false;
    bool valid = false;
    // The digest of the signed bytes equals the signer's message digest.
    bool integrity = false;

    // The signature timestamp token, when the signer carries one.
    bool hasTimestamp = false;
    std::vector<cms::X509> tsaCertificates;
    std::optional<cms::X509> tsaCertificate;
    std::optional<cms::Pkcs7SignerInfo> tsaSignerInfo;
    std::optional<cms::BigInteger> tstSerial;
    std::optional<cms::Instant> genTime;
    // The token stamps this signature's value and its own signature verifies over its content.
    bool timestampVerified = false;
};

struct SignaturePades : SignatureAbstract {
    std::string name;
    // 1-based; 0 for a field with no widget on a page.
    int page = 0;
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
    std::vector<std::int64_t> byteRange;
    // The field's object number and generation, when the field is an object of its own.
    std::optional<std::pair<int, int>> fieldObject;
    // The "M" entry, milliseconds since the epoch in UTC; none when absent or unreadable.
    std::optional<std::int64_t> signingDate;
    std::string signerName;
    bool present = false;
    std::vector<std::uint8_t> contents;
    // The byte range ends at the end of the file: nothing was added after this signature.
    bool coversWholeFile = false;
    // A later update changes more than signatures, their fields and validation data; the
    // reason says what.
    bool changedAfterSigning = false;
    std::string changeReason;

    // "NO.SIGNATURE", or name|page|left|top|right|bottom|signerName.
    std::string toString() const;
};

struct SignatureCades : SignatureAbstract {
    // Envelope level holding the signer, 1 for the outermost.
    int level = 0;
};
