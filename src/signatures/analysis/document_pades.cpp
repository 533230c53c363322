#include "signatures/analysis/document_pades.h"

#include "pdf/pdf_date.h"
#include "pdf/pdf_document.h"
#include "signatures/cms/hash_algorithm.h"
#include "signatures/cms/pkcs7.h"
#include "signatures/cms/signature_exception.h"
#include "signatures/analysis/signature_timestamp_check.h"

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

template <typename T>
const T& required(const std::optional<T>& value, const char* what) {
    if (!value)
        throw std::runtime_error(std::string("Signature without ") + what);
    return *value;
}

}  // namespace

std::string SignaturePades::toString() const {
    if (!present)
        return "NO.SIGNATURE";
    return name + "|" + std::to_string(page) + "|" + numberText(left) + "|" + numberText(top) + "|" +
           numberText(right) + "|" + numberText(bottom) + "|" + signerName;
}

void checkByteRange(const std::vector<std::int64_t>& byteRange, std::uint64_t size) {
    if (byteRange.empty())
        throw cms::SignatureException("000-SE", "Signature with empty byte range");
    if (byteRange.size() % 2 != 0)
        throw std::runtime_error("Byte range with an odd count of numbers (" + std::to_string(byteRange.size()) + ")");
    for (std::size_t i = 0; i < byteRange.size(); i += 2) {
        const std::int64_t offset = byteRange[i];
        const std::int64_t length = byteRange[i + 1];
        if (offset < 0 || length < 0)
            throw std::runtime_error("Byte range with a negative number");
        // Both are non-negative, so the sum is compared without overflowing.
        if (static_cast<std::uint64_t>(offset) > size || static_cast<std::uint64_t>(length) > size - offset)
            throw std::runtime_error("Byte range outside the file (" + std::to_string(offset) + " + " +
                                     std::to_string(length) + " > " + std::to_string(size) + ")");
    }
}

DocumentPades::DocumentPades(std::vector<std::uint8_t> bytes) : pending_(std::move(bytes)) {}

std::span<const std::uint8_t> DocumentPades::bytes() const {
    if (bytes_)
        return *bytes_;
    return pending_;
}

void DocumentPades::parse() {
    std::optional<pdf::PdfDocument> document;
    try {
        document.emplace(pdf::PdfDocument::open(std::move(pending_)));
        pending_.clear();
        bytes_ = document->sharedBytes();
    } catch (const std::exception& e) {
        logger().severe(QStringLiteral("PADES.OPEN.ERROR: ") + errorText(e), errorText(e), currentStackTrace());
        return;
    }
    try {
        for (const pdf::PdfFormField& field : document->formFields()) {
            if (!field.isSigned())
                continue;
            const pdf::PdfSignatureValue& value = *field.signature;
            SignaturePades signature;
            signature.present = true;
            signature.name = field.name;
            signature.page = required(field.page, "page");
            signature.left = field.bounds.left;
            signature.top = field.bounds.top;
            signature.right = field.bounds.right;
            signature.bottom = field.bounds.bottom;
            signature.signerName = value.name.value_or(std::string());
            signature.byteRange = required(value.byteRange, "ByteRange");
            signature.contents = required(value.contents, "Contents");
            const std::string& date = required(value.signingTime, "M");
            const auto ms = pdf::parsePdfDate(date);
            if (!ms)
                throw std::runtime_error("Signature with an invalid date M (" + date + ")");
            signature.signingDate = *ms;
            signatures.push_back(std::move(signature));
        }
    } catch (const std::exception& e) {
        logger().severe(QStringLiteral("PADES.PARSE.ERROR: ") + errorText(e), errorText(e), currentStackTrace());
    }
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

        const std::span<const std::uint8_t> file = bytes();
        checkByteRange(signature.byteRange, file.size());
        cms::Digest digest = cms::getDigest(signer.digestAlgorithm());
        for (std::size_t i = 0; i < signature.byteRange.size(); i += 2)
            digest.update(file.subspan(static_cast<std::size_t>(signature.byteRange[i]),
                                       static_cast<std::size_t>(signature.byteRange[i + 1])));
        const cms::Bytes computed = digest.finish();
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

std::pair<DocumentPades, std::vector<CapturedLogRecord>> parseAndValidatePadesInIsolate(std::vector<std::uint8_t> bytes,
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
        return document;
    });
}
