#include "signatures/analysis/document_cades.h"

#include "signatures/analysis/signature_timestamp_check.h"
#include "signatures/cms/signature_exception.h"

#include <functional>
#include <stdexcept>

namespace {

const Logger& logger() {
    static const Logger l = Logger::padded(QStringLiteral("DocumentCades"));
    return l;
}

QString levelsText(const char* tag, int levels) { return QString::fromLatin1(tag) + QString::number(levels); }

// The eContent OCTET STRING of a message, unwrapped from its [0].
cms::Asn1Element contentElement(const cms::Pkcs7& message) {
    const auto parts = message.signedData().child(2).expect(cms::Asn1Kind::Sequence).children();
    if (parts.size() < 2)
        throw std::runtime_error("Envelope without content");
    cms::Asn1Element e = parts[1];
    if (e.is(cms::Asn1Kind::Tagged) && e.tag() == 0xA0)
        e = e.parseContent();
    e.expect(cms::Asn1Kind::OctetString);
    return e;
}

// An element re-read from a small buffer of its own, so that it holds nothing of a large one.
cms::Asn1Element ownCopy(const cms::Asn1Element& e) {
    const auto encoded = e.encoded();
    return cms::Asn1Element::parse(cms::Bytes(encoded.begin(), encoded.end()));
}

bool isBase64Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The text between a PEM "-----BEGIN L-----" line and its "-----END L-----" line, or none when the
// armour is not whole.
std::optional<QByteArray> pemBody(const QByteArray& text) {
    static const QByteArray begin = "-----BEGIN ";
    static const QByteArray dashes = "-----";
    const qsizetype lineEnd = text.indexOf('\n');
    if (lineEnd < 0)
        return std::nullopt;
    const QByteArray head = text.left(lineEnd).trimmed();
    if (!head.startsWith(begin) || !head.endsWith(dashes) || head.size() < begin.size() + dashes.size())
        return std::nullopt;
    const QByteArray label = head.mid(begin.size(), head.size() - begin.size() - dashes.size());
    const QByteArray end = "-----END " + label + dashes;
    if (!text.endsWith(end))
        return std::nullopt;
    return text.mid(lineEnd + 1, text.size() - end.size() - lineEnd - 1);
}

}  // namespace

std::optional<std::vector<std::uint8_t>> p7mDerFromText(std::span<const std::uint8_t> bytes) {
    if (bytes.empty() || bytes.front() == 0x30)
        return std::nullopt;
    QByteArray text =
        QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()))
            .trimmed();
    if (text.startsWith("-----BEGIN ")) {
        auto body = pemBody(text);
        if (!body)
            return std::nullopt;
        text = std::move(*body);
    }
    // Line breaks are how such files are written; any other stray character refuses the text.
    QByteArray compact;
    compact.reserve(text.size());
    for (const char c : text)
        if (!isBase64Blank(c))
            compact.append(c);
    if (compact.isEmpty() || compact.size() % 4 != 0)
        return std::nullopt;
    const auto result = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
    const QByteArray& decoded = result.decoded;
    if (!result || decoded.isEmpty() || static_cast<std::uint8_t>(decoded.front()) != 0x30)
        return std::nullopt;
    return std::vector<std::uint8_t>(decoded.begin(), decoded.end());
}

DocumentCades::DocumentCades(pdf::SharedBytes bytes) : bytes_(std::move(bytes)) {
    if (auto der = p7mDerFromText(bytes_.span()))
        bytes_ = pdf::SharedBytes(std::move(*der));
}

DocumentCades::Envelope DocumentCades::outermost() const {
    return Envelope{cms::Pkcs7(cms::Asn1Element::parseAt(bytes_.owner(), bytes_.span(), 0, bytes_.size())), bytes_};
}

DocumentCades::Envelope DocumentCades::innerEnvelope(const Envelope& outer) {
    const cms::Asn1Element octets = contentElement(outer.message);
    pdf::SharedBytes buffer = outer.buffer;
    std::size_t offset = 0;
    std::size_t end = 0;
    const auto content = octets.content();
    const std::uint8_t* base = buffer.data();
    const std::less_equal<const std::uint8_t*> notAfter;
    if (!octets.isConstructed() && notAfter(base, content.data()) &&
        notAfter(content.data() + content.size(), base + buffer.size())) {
        // A primitive string lies in the buffer as it is: read the inner envelope in place, with
        // the nesting count starting afresh so that deep envelopes stay readable.
        offset = static_cast<std::size_t>(content.data() - base);
        end = offset + content.size();
    } else {
        buffer = pdf::SharedBytes(octets.octets());
        end = buffer.size();
    }
    cms::Asn1Element inner = cms::Asn1Element::parseAt(buffer.owner(), buffer.span(), offset, end);
    inner.expect(cms::Asn1Kind::Sequence);
    return Envelope{cms::Pkcs7(std::move(inner)), std::move(buffer)};
}

void DocumentCades::addSigners(const Envelope& envelope) {
    // A level read out of a copied buffer (a BER content in pieces) must not be kept alive by
    // its signers: they take small copies of their own.
    const bool copied = envelope.buffer.owner() != bytes_.owner();
    std::vector<cms::X509> certificates;
    try {
        if (const auto& set = envelope.message.certificateSet()) {
            for (const cms::Asn1Element& c : set->children()) {
                try {
                    c.expect(cms::Asn1Kind::Sequence);
                    certificates.emplace_back(copied ? ownCopy(c) : c);
                } catch (const std::exception& e) {
                    logger().warning(levelsText("P7M.CERT.ERROR: ", levels) + QLatin1Char('|') + errorText(e),
                                     errorText(e), currentStackTrace());
                }
            }
        }
    } catch (const std::exception& e) {
        logger().warning(levelsText("P7M.CERT.ERROR: ", levels) + QLatin1Char('|') + errorText(e), errorText(e),
                         currentStackTrace());
    }
    std::vector<cms::Asn1Element> infos;
    try {
        if (const auto& set = envelope.message.signerInfoSet())
            infos = set->children();
    } catch (const std::exception& e) {
        logger().warning(levelsText("P7M.SIGNER.ERROR: ", levels) + QLatin1Char('|') + errorText(e), errorText(e),
                         currentStackTrace());
    }
    const bool outer = levels == 1;
    for (const cms::Asn1Element& info : infos) {
        logger().finest(levelsText(outer ? "P7M.LEVELS.02: " : "P7M.LEVELS.08: ", levels));
        SignatureCades signature;
        try {
            signature.signerInfo.emplace(copied ? ownCopy(info) : info);
        } catch (const std::exception& e) {
            // One signer that cannot be read leaves out only itself.
            logger().warning(levelsText("P7M.SIGNER.ERROR: ", levels) + QLatin1Char('|') + errorText(e), errorText(e),
                             currentStackTrace());
            continue;
        }
        signature.level = levels;
        signature.certificates = certificates;
        signature.analysed = true;
        try {
            validateWith(signature, envelope);
        } catch (const std::exception&) {
            // Logged by the check; the other signers are still examined.
        }
        if (auto& by = signature.signerInfo->verifiedBy; copied && by)
            by.emplace(ownCopy(by->certificate()));
        signatures.push_back(std::move(signature));
        logger().finest(levelsText(outer ? "P7M.LEVELS.03: " : "P7M.LEVELS.09: ", levels));
    }
}

void DocumentCades::analyze() {
    logger().finest(levelsText("P7M.LEVELS.01: ", levels));
    // Only the level being read and the one below it are held: each level's signers are checked
    // while their envelope is at hand.
    std::optional<Envelope> current;
    try {
        current = outermost();
        pkcs7 = current->message;
        levels = 1;
        addSigners(*current);
    } catch (const std::exception& e) {
        logger().severe(QStringLiteral("P7M.PARSE.ERROR: ") + errorText(e), errorText(e), currentStackTrace());
        if (!pkcs7)
            throw;
    }
    logger().finest(levelsText("P7M.LEVELS.05: ", levels));
    for (int inner = 0; inner < kMaxInnerLevels && current; ++inner) {
        logger().finest(levelsText("P7M.LEVELS.06: ", levels));
        try {
            Envelope next = innerEnvelope(*current);
            // emplace drops the outer level first, so two levels at most are held at once.
            current.emplace(std::move(next));
        } catch (const std::exception& e) {
            // The plain document inside the innermost envelope ends the walk.
            logger().finest(levelsText("P7M.LEVELS.END: ", levels) + QLatin1Char('|') + errorText(e));
            break;
        }
        ++levels;
        logger().finest(levelsText("P7M.LEVELS.07: ", levels));
        addSigners(*current);
    }
    logger().fine(levelsText("P7M.LEVELS: ", levels));
}

void DocumentCades::validateSignature(SignatureCades& signature) const {
    signature.analysed = true;
    signature.valid = false;
    signature.integrity = false;
    std::optional<Envelope> envelope;
    try {
        if (signature.level < 1 || signature.level > levels)
            throw std::runtime_error("No envelope level " + std::to_string(signature.level));
        envelope = outermost();
        for (int level = 1; level < signature.level; ++level)
            envelope = innerEnvelope(*envelope);
    } catch (const std::exception& e) {
        logger().severe(errorText(e));
        logger().severe(currentStackTrace());
        throw cms::SignatureException("000-SE", e.what());
    }
    validateWith(signature, *envelope);
}

std::optional<cms::Bytes> DocumentCades::contentDigest(const Envelope& envelope, cms::HashAlgorithm algorithm) {
    // The content the file's read already hashed, when it is this one.
    const pdf::Sha256State* read = envelope.buffer.digest();
    const auto content = envelope.message.encapsulatedContentInPlace();
    if (read && content && algorithm == cms::HashAlgorithm::sha256 && read->start() == content->data() &&
        read->length() == content->size()) {
        const auto digest = read->digest();
        return cms::Bytes(digest.begin(), digest.end());
    }
    return envelope.message.encapsulatedContentDigest(algorithm);
}

void DocumentCades::validateWith(SignatureCades& signature, const Envelope& envelope) {
    signature.analysed = true;
    signature.valid = false;
    signature.integrity = false;
    try {
        if (!signature.signerInfo)
            throw std::runtime_error("Signature without signer");
        cms::Pkcs7SignerInfo& signer = *signature.signerInfo;
        // Read first, so that its fields stay visible when the signer's check fails.
        readSignatureTimestamp(signature);
        envelope.message.verifySignerInfo(signer, signature.certificates);
        const auto digest = contentDigest(envelope, signer.digestAlgorithm());
        if (!digest)
            throw std::runtime_error("Envelope without content");
        const auto signedDigest = signer.messageDigest();
        signature.integrity = signedDigest && *signedDigest == *digest;
        signature.valid = signer.verified && signature.integrity;
    } catch (const cms::SignatureException& e) {
        signature.valid = false;
        logger().severe(errorText(e), errorText(e), currentStackTrace());
        throw;
    } catch (const std::exception& e) {
        signature.valid = false;
        logger().severe(errorText(e));
        logger().severe(currentStackTrace());
        throw cms::SignatureException("000-SE", e.what());
    }
}

std::vector<std::uint8_t> DocumentCades::extractLevel(int n) const {
    if (n < 1)
        return {};
    try {
        Envelope current = outermost();
        for (int i = 1; i < n; ++i)
            current = innerEnvelope(current);
        auto content = current.message.encapsulatedContent();
        if (!content)
            throw std::runtime_error("Envelope without content");
        return std::move(*content);
    } catch (const std::exception& e) {
        logger().severe(QStringLiteral("P7M.EXTRACT.ERROR: ") + errorText(e), errorText(e));
        return {};
    }
}

std::pair<CadesAnalysis, std::vector<CapturedLogRecord>> parseAndValidateCadesInIsolate(pdf::SharedBytes bytes,
                                                                                        int rootLevelValue) {
    return runCapturingLogs(rootLevelValue, [&bytes] {
        CadesAnalysis result;
        try {
            DocumentCades document(std::move(bytes));
            // Checks every signer too, level by level.
            document.analyze();
            result.document = std::move(document);
        } catch (const std::exception& e) {
            // Handed back as a value so that the records logged so far are replayed too.
            result.failure = e.what();
        }
        return result;
    });
}
