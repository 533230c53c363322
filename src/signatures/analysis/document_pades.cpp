#include "signatures/analysis/document_pades.h"

#include "pdf/pdf_date.h"
#include "pdf/pdf_document.h"
#include "pdf/revision_changes.h"
#include "signatures/analysis/signature_timestamp_check.h"
#include "signatures/cms/hash_algorithm.h"
#include "signatures/cms/pkcs7.h"
#include "signatures/cms/signature_exception.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <map>
#include <stdexcept>

namespace {

const Logger& logger() {
    static const Logger l = Logger::padded(QStringLiteral("DocumentPades"));
    return l;
}

std::string numberText(double value) {
    QString text = QString::number(value, 'g', 15);
    return text.toStdString();
}

constexpr const char* kRsaEncryption = "1.2.840.113549.1.1.1";

int hexDigit(std::uint8_t c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool pdfWhiteSpace(std::uint8_t c) { return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

}  // namespace

std::string SignaturePades::toString() const {
    if (!present)
        return "NO.SIGNATURE";
    return name + "|" + std::to_string(page) + "|" + numberText(left) + "|" + numberText(top) + "|" +
           numberText(right) + "|" + numberText(bottom) + "|" + signerName;
}

namespace {

// A byte range read against the file, whatever the contents it should hold: the first fault of
// its numbers; else the gap's hex string read as bytes (none when it is no hex string, white
// space counting for nothing and a last digit alone followed by 0, as in any hex string), and
// whether it ends a revision.
struct RangeReading {
    std::optional<std::string> fault;
    std::optional<std::vector<std::uint8_t>> gap;
    std::optional<std::string> endFault;
    ByteRangeCoverage coverage;

    RangeReading(const std::vector<std::int64_t>& byteRange, std::span<const std::uint8_t> file) {
        if (byteRange.size() != 4) {
            fault = "Byte range of " + std::to_string(byteRange.size()) + " numbers instead of 4";
            return;
        }
        for (const std::int64_t n : byteRange)
            if (n < 0) {
                fault = "Byte range with a negative number";
                return;
            }
        const auto a = static_cast<std::uint64_t>(byteRange[1]);
        const auto b = static_cast<std::uint64_t>(byteRange[2]);
        const auto c = static_cast<std::uint64_t>(byteRange[3]);
        const std::uint64_t size = file.size();
        if (byteRange[0] != 0) {
            fault = "Byte range that does not start at the file's first byte";
        } else if (a >= b) {
            fault = "Byte range with overlapping or wrapped parts";
        } else if (b > size || c > size - b) {
            // All are non-negative, so the sums are compared without overflowing.
            fault = "Byte range outside the file (" + std::to_string(b) + " + " + std::to_string(c) + " > " +
                    std::to_string(size) + ")";
        }
        if (fault)
            return;
        const auto hex = file.subspan(static_cast<std::size_t>(a), static_cast<std::size_t>(b - a));
        if (hex.size() >= 2 && hex.front() == '<' && hex.back() == '>') {
            gap.emplace();
            gap->reserve(hex.size() / 2);
            int high = -1;
            for (std::size_t i = 1; gap && i + 1 < hex.size(); ++i) {
                if (pdfWhiteSpace(hex[i]))
                    continue;
                const int digit = hexDigit(hex[i]);
                if (digit < 0) {
                    gap.reset();
                } else if (high < 0) {
                    high = digit;
                } else {
                    gap->push_back(static_cast<std::uint8_t>(high * 16 + digit));
                    high = -1;
                }
            }
            if (gap && high >= 0)
                gap->push_back(static_cast<std::uint8_t>(high * 16));
        }
        const std::uint64_t end = b + c;
        if (!pdf::endsRevision(file, end))
            endFault = "Byte range that does not end at the end of a revision (" + std::to_string(end) + ")";
        bool whole = true;
        for (std::uint64_t i = end; whole && i < size; ++i)
            whole = std::isspace(file[static_cast<std::size_t>(i)]) != 0 || file[static_cast<std::size_t>(i)] == 0;
        coverage = ByteRangeCoverage{end, whole};
    }

    // The range as it holds for a signature whose /Contents are `contents`: the gap holds them and
    // nothing else. Fails with a plain error.
    ByteRangeCoverage of(std::span<const std::uint8_t> contents) const {
        if (fault)
            throw std::runtime_error(*fault);
        if (!gap || !std::equal(gap->begin(), gap->end(), contents.begin(), contents.end()))
            throw std::runtime_error("Byte range whose gap is not the signature's Contents");
        if (endFault)
            throw std::runtime_error(*endFault);
        return coverage;
    }
};

}  // namespace

ByteRangeCoverage checkByteRange(const std::vector<std::int64_t>& byteRange, std::span<const std::uint8_t> file,
                                 std::span<const std::uint8_t> contents) {
    if (byteRange.empty())
        throw cms::SignatureException("000-SE", "Signature with empty byte range");
    return RangeReading(byteRange, file).of(contents);
}

class DocumentPades::RangeReadings : public std::map<std::vector<std::int64_t>, RangeReading> {};

ByteRangeCoverage DocumentPades::checkedRange(const SignaturePades& signature) const {
    if (signature.byteRange.empty())
        throw cms::SignatureException("000-SE", "Signature with empty byte range");
    if (!ranges_)
        ranges_ = std::make_shared<RangeReadings>();
    auto found = ranges_->find(signature.byteRange);
    if (found == ranges_->end())
        found = ranges_->emplace(signature.byteRange, RangeReading(signature.byteRange, bytes())).first;
    return found->second.of(signature.contents);
}

// Digests of checked byte ranges, [0, a) and [b, b + c) of the file. A later revision's range
// starts with the first part of an earlier one's, so the digest's state after each first part is
// kept: the file is hashed about once for all its signatures, each of them hashing on from the
// nearest state below its own first part, then its own second part.
class DocumentPades::RangeDigests {
public:
    RangeDigests(std::span<const std::uint8_t> file, std::vector<std::uint64_t> firstParts)
        : file_(file), firstParts_(std::move(firstParts)) {
        std::sort(firstParts_.begin(), firstParts_.end());
    }

    cms::Bytes of(const std::vector<std::int64_t>& byteRange, cms::HashAlgorithm algorithm) {
        auto& states = states_[algorithm];
        if (states.empty()) {
            // The first use of an algorithm hashes through every signature's first part in order.
            states.emplace(0, cms::Digest(algorithm));
            for (const std::uint64_t end : firstParts_)
                on(states, end);
        }
        cms::Digest digest = on(states, static_cast<std::uint64_t>(byteRange[1]));
        digest.update(file_.subspan(static_cast<std::size_t>(byteRange[2]), static_cast<std::size_t>(byteRange[3])));
        return digest.finish();
    }

private:
    // The state after the file's first `end` bytes, kept for the next.
    cms::Digest on(std::map<std::uint64_t, cms::Digest>& states, std::uint64_t end) {
        auto below = std::prev(states.upper_bound(end));
        if (below->first == end)
            return below->second.copy();
        cms::Digest digest = below->second.copy();
        digest.update(
            file_.subspan(static_cast<std::size_t>(below->first), static_cast<std::size_t>(end - below->first)));
        states.emplace(end, digest.copy());
        return digest;
    }

    std::span<const std::uint8_t> file_;
    std::vector<std::uint64_t> firstParts_;
    std::map<cms::HashAlgorithm, std::map<std::uint64_t, cms::Digest>> states_;
};

DocumentPades::DocumentPades(pdf::SharedBytes bytes) : bytes_(std::move(bytes)) {}

cms::Bytes DocumentPades::rangeDigest(const std::vector<std::int64_t>& byteRange, cms::HashAlgorithm algorithm) const {
    if (!digests_) {
        // Where the signatures' first parts end, as far as they lie in the file: any such place
        // serves as a state to go on from.
        std::vector<std::uint64_t> firstParts;
        for (const SignaturePades& signature : signatures) {
            const auto& r = signature.byteRange;
            if (r.size() == 4 && r[0] == 0 && r[1] >= 0 && static_cast<std::uint64_t>(r[1]) <= bytes().size())
                firstParts.push_back(static_cast<std::uint64_t>(r[1]));
        }
        digests_ = std::make_shared<RangeDigests>(bytes(), std::move(firstParts));
    }
    return digests_->of(byteRange, algorithm);
}

std::span<const std::uint8_t> DocumentPades::bytes() const { return bytes_.span(); }

void DocumentPades::parse() {
    std::optional<pdf::PdfDocument> document;
    try {
        document.emplace(pdf::PdfDocument::open(bytes_));
    } catch (const std::exception& e) {
        logger().severe(QStringLiteral("PADES.OPEN.ERROR: ") + errorText(e), errorText(e), currentStackTrace());
        return;
    }
    const std::vector<pdf::PdfFormField>* fields = nullptr;
    try {
        fields = &document->formFields();
    } catch (const std::exception& e) {
        logger().severe(QStringLiteral("PADES.PARSE.ERROR: ") + errorText(e), errorText(e), currentStackTrace());
        damage = e.what();
    }
    if (!damage)
        damage = document->damage();
    if (damage)
        logger().warning(QStringLiteral("PADES.DAMAGED: ") + QString::fromStdString(*damage));
    // A damaged file is read as well as a reader that rebuilds it would, when that finds more
    // signatures; their bytes are still checked in the file itself.
    std::optional<pdf::PdfDocument> scanned;
    if (damage) {
        const auto signedCount = [](const std::vector<pdf::PdfFormField>& list) {
            return std::count_if(list.begin(), list.end(), [](const pdf::PdfFormField& f) { return f.isSigned(); });
        };
        try {
            scanned.emplace(pdf::PdfDocument::openByScanning(bytes()));
            if (!fields || signedCount(scanned->formFields()) > signedCount(*fields)) {
                fields = &scanned->formFields();
                logger().warning(QStringLiteral("PADES.DAMAGED.SCANNED: ") + QString::number(signedCount(*fields)));
            }
        } catch (const std::exception& e) {
            logger().warning(QStringLiteral("PADES.DAMAGED.SCAN.ERROR: ") + errorText(e));
        }
        if (!fields)
            return;
    }
    // Every signed field is listed: one without a date or a page is still a signature, and one
    // that cannot be read fails its check instead of hiding those after it.
    for (const pdf::PdfFormField& field : *fields) {
        if (!field.isSigned())
            continue;
        SignaturePades signature;
        signature.present = true;
        signature.name = field.name;
        if (field.object)
            signature.fieldObject = std::make_pair(field.object->number, field.object->generation);
        const pdf::PdfSignatureValue& value = *field.signature;
        if (field.page) {
            signature.page = *field.page;
            signature.left = field.bounds.left;
            signature.top = field.bounds.top;
            signature.right = field.bounds.right;
            signature.bottom = field.bounds.bottom;
        }
        signature.signerName = value.name.value_or(std::string());
        signature.byteRange = value.byteRange.value_or(std::vector<std::int64_t>());
        signature.contents = value.contents.value_or(std::vector<std::uint8_t>());
        if (value.signingTime) {
            signature.signingDate = pdf::parsePdfDate(*value.signingTime);
            if (!signature.signingDate)
                logger().warning(QStringLiteral("PADES.PARSE.DATE: ") + QString::fromStdString(field.name) +
                                 QStringLiteral(" M=") + QString::fromStdString(*value.signingTime));
        }
        try {
            signature.coversWholeFile = checkedRange(signature).wholeFile;
        } catch (const std::exception&) {
            // the check of the signature fails it
        }
        signatures.push_back(std::move(signature));
    }
    // A reading without a fault is what a fresh one would be: the check of later revisions goes
    // on from it, its objects parsed already.
    if (!damage)
        read_ = std::make_shared<pdf::PdfDocument>(std::move(*document));
}

bool DocumentPades::holdsOnItsOwn(const SignaturePades& signature) const {
    try {
        checkedRange(signature);
        const cms::Pkcs7 message = cms::Pkcs7::fromDer(std::span<const std::uint8_t>(signature.contents));
        auto signers = message.signersInfo();
        if (signers.empty())
            return false;
        const cms::Pkcs7SignerInfo& signer = signers.front();
        if (signer.messageDigest() != rangeDigest(signature.byteRange, signer.digestAlgorithm()))
            return false;
        // An RSA signer's key must verify it; another kind of key this check cannot judge.
        bool rsa = false;
        const cms::Bytes value = signer.signatureValue();
        const cms::Bytes signedHash = cms::digestOf(signer.digestAlgorithm(), signer.encodedSignedAttributes());
        for (const cms::X509& certificate : message.certificates()) {
            if (!signer.names(certificate) || certificate.publicKeyAlgorithm() != kRsaEncryption)
                continue;
            rsa = true;
            if (certificate.verifySignatureOfHash(value, signedHash, signer.digestAlgorithm()))
                return true;
        }
        return !rsa;
    } catch (const std::exception&) {
        return false;
    }
}

void DocumentPades::checkLaterRevisions() {
    std::shared_ptr<pdf::PdfDocument> document = std::move(read_);
    if (!document) {
        try {
            document = std::make_shared<pdf::PdfDocument>(pdf::PdfDocument::open(bytes_));
        } catch (const std::exception&) {
            return;  // parse logged it and found no signatures
        }
    }
    // What a later signature adds may be added: one that does not verify is an annotation like any
    // other.
    std::vector<pdf::ListedSignature> listed;
    for (const SignaturePades& signature : signatures) {
        if (!signature.fieldObject || (!signature.valid && !holdsOnItsOwn(signature)))
            continue;
        try {
            const auto coverage = checkedRange(signature);
            listed.push_back({{signature.fieldObject->first, signature.fieldObject->second}, coverage.signedEnd});
        } catch (const std::exception&) {
            // its range does not hold: no signature
        }
    }
    // Signatures of one revision share its comparison with the whole file.
    std::map<std::uint64_t, std::optional<std::string>> changes;
    for (SignaturePades& signature : signatures) {
        ByteRangeCoverage coverage;
        try {
            coverage = checkedRange(signature);
        } catch (const std::exception&) {
            continue;  // the check of the signature fails it
        }
        if (coverage.wholeFile)
            continue;
        auto found = changes.find(coverage.signedEnd);
        if (found == changes.end())
            found =
                changes.emplace(coverage.signedEnd, document->changeAfterRevision(coverage.signedEnd, listed)).first;
        if (!found->second)
            continue;
        signature.changedAfterSigning = true;
        signature.changeReason = *found->second;
        logger().warning(QStringLiteral("PADES.CHANGED.AFTER.SIGNING: ") + QString::fromStdString(signature.name) +
                         QStringLiteral(" | ") + QString::fromStdString(signature.changeReason));
    }
    // The comparisons may have found what the first reading did not.
    if (!damage && (damage = document->damage()))
        logger().warning(QStringLiteral("PADES.DAMAGED: ") + QString::fromStdString(*damage));
}

void DocumentPades::validateSignature(SignaturePades& signature) const {
    if (!signature.present)
        return;
    signature.valid = false;
    signature.integrity = false;
    if (signature.byteRange.empty())
        throw cms::SignatureException("000-SE", "Signature with empty byte range");
    if (signature.contents.empty())
        throw cms::SignatureException("000-SE", "Signature with empty CMS");
    try {
        const cms::Pkcs7 message = cms::Pkcs7::fromDer(std::span<const std::uint8_t>(signature.contents));
        signature.certificates = message.certificates();
        auto signers = message.signersInfo();
        if (signers.empty())
            throw cms::SignatureException("000-SE", "No Pkcs7 signer found");
        signature.signerInfo = std::move(signers.front());
        cms::Pkcs7SignerInfo& signer = *signature.signerInfo;
        readSignatureTimestamp(signature);

        message.verifySignerInfo(signer, signature.certificates);

        checkedRange(signature);
        const cms::Bytes computed = rangeDigest(signature.byteRange, signer.digestAlgorithm());
        const auto signedDigest = signer.messageDigest();
        if (!signedDigest)
            throw std::runtime_error("Signer without message digest");
        signature.integrity = *signedDigest == computed;
        signature.valid = signer.verified && signature.integrity;
    } catch (const cms::SignatureException&) {
        throw;
    } catch (const std::exception& e) {
        logger().severe(QStringLiteral("PADES.VALIDATE.ERROR: ") + errorText(e), errorText(e), currentStackTrace());
        throw cms::SignatureException("000-SE", e.what());
    }
}

std::pair<DocumentPades, std::vector<CapturedLogRecord>> parseAndValidatePadesInIsolate(pdf::SharedBytes bytes,
                                                                                        int rootLevelValue) {
    return runCapturingLogs(rootLevelValue, [&bytes] {
        DocumentPades document(std::move(bytes));
        document.parse();
        for (SignaturePades& signature : document.signatures) {
            signature.analysed = true;
            try {
                document.validateSignature(signature);
            } catch (const std::exception&) {
                // One bad signature never hides the others; the check logged what it could.
            }
        }
        document.checkLaterRevisions();
        return document;
    });
}
