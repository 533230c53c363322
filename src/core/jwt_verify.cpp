/*
 * Decodes a three-part token, checks its signature and then its time claims, and returns a record
 * with the resulting status. A token that cannot be decoded gives nullopt, while one that decodes
 * but fails a check still gives a record, marked expired or invalid, so callers must test
 * isValid() or read the claims through verifiedPayload(). The form of the key chooses the
 * algorithm family, RSA for a PEM text and HMAC otherwise; the token's own "alg" must belong to
 * that family and merely selects the digest size.
 */
#include "core/jwt_verify.h"

#include "core/clock.h"
#include "core/environment_properties.h"
#include "core/utils.h"

#include <openssl/crypto.h>
#include <openssl/decoder.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <memory>

namespace {

// Decoding stops at the first bad character. Without the abort option Qt skips such characters,
// and differing token texts could decode to the same bytes.
std::optional<QByteArray> base64Url(const QString& part) {
    auto decoded =
        QByteArray::fromBase64Encoding(part.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals |
                                                            QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

// Accepts a name only when it belongs to the family asked for: "RS256" with 'R' gives SHA-256,
// while "HS256" with 'R' or "none" gives nullptr, which leaves the signature unverified.
const EVP_MD* digestOf(const std::string& alg, char family) {
    if (alg.size() != 5 || alg[0] != family || alg[1] != 'S')
        return nullptr;
    const std::string bits = alg.substr(2);
    if (bits == "256")
        return EVP_sha256();
    if (bits == "384")
        return EVP_sha384();
    if (bits == "512")
        return EVP_sha512();
    return nullptr;
}

bool verifyRsa(const QByteArray& pem, const EVP_MD* md, const QByteArray& input, const QByteArray& signature) {
    // "BEGIN PUBLIC KEY" and "BEGIN RSA PUBLIC KEY" alike.
    EVP_PKEY* raw = nullptr;
    std::unique_ptr<OSSL_DECODER_CTX, decltype(&OSSL_DECODER_CTX_free)> decoder(
        OSSL_DECODER_CTX_new_for_pkey(&raw, "PEM", nullptr, "RSA", EVP_PKEY_PUBLIC_KEY, nullptr, nullptr),
        OSSL_DECODER_CTX_free);
    // The decoder advances this pointer and reduces the length as it reads, so both are local
    // copies and the PEM array itself is untouched.
    const auto* data = reinterpret_cast<const unsigned char*>(pem.constData());
    size_t length = size_t(pem.size());
    if (!decoder || OSSL_DECODER_from_data(decoder.get(), &data, &length) != 1)
        raw = nullptr;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(raw, EVP_PKEY_free);
    // A text that does not decode leaves key empty and ends here, as does a key of another type.
    if (!key || EVP_PKEY_base_id(key.get()) != EVP_PKEY_RSA)
        return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, md, nullptr, key.get()) != 1)
        return false;
    // Only 1 means a match; 0 is a mismatch and a negative value an error, so the result must not
    // be used as a plain truth value.
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                            size_t(signature.size()), reinterpret_cast<const unsigned char*>(input.constData()),
                            size_t(input.size())) == 1;
}

bool verifyHmac(const QByteArray& secret, const EVP_MD* md, const QByteArray& input, const QByteArray& signature) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(md, secret.constData(), int(secret.size()), reinterpret_cast<const unsigned char*>(input.constData()),
              size_t(input.size()), mac, &length))
        return false;
    // The sizes are compared first because CRYPTO_memcmp() reads length bytes from both sides. It
    // is used instead of memcmp() because its running time does not depend on where the bytes
    // differ.
    return signature.size() == qsizetype(length) && CRYPTO_memcmp(mac, signature.constData(), length) == 0;
}

}  // namespace

const nlohmann::ordered_json& DecodedJwt::verifiedPayload() const {
    if (!isValid())
        throw std::logic_error("the token did not verify");
    return payload_;
}

// With no key configured the empty text is passed on, so a decodable token comes back as invalid
// rather than as nullopt.
std::optional<DecodedJwt> Utils::jwtVerify(const QString& token) {
    return jwtVerify(token,
                     EnvironmentProperties::instance().value(QStringLiteral("jwt.verify.key")).value_or(QString()));
}

std::optional<DecodedJwt> Utils::jwtVerify(const QString& token, const QString& key) {
    const QStringList parts = token.trimmed().split(QLatin1Char('.'));
    if (parts.size() != 3)
        return std::nullopt;
    const auto header = base64Url(parts[0]);
    const auto payload = base64Url(parts[1]);
    const auto signature = base64Url(parts[2]);
    if (!header || !payload || !signature)
        return std::nullopt;
    DecodedJwt jwt;
    try {
        jwt.header_ = nlohmann::ordered_json::parse(header->constBegin(), header->constEnd());
        jwt.payload_ = nlohmann::ordered_json::parse(payload->constBegin(), payload->constEnd());
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
    if (!jwt.header_.is_object() || !jwt.payload_.is_object())
        return std::nullopt;

    const auto algIt = jwt.header_.find("alg");
    // An absent or non-text "alg" becomes "", for which digestOf() finds no digest, so the token
    // ends up invalid.
    const std::string alg = algIt != jwt.header_.end() && algIt->is_string() ? algIt->get<std::string>() : "";
    // The signature covers the two encoded parts as received. Writing the parsed JSON out again
    // could change spacing or escapes and so the signed bytes.
    const QByteArray input = (parts[0] + QLatin1Char('.') + parts[1]).toLatin1();
    const QString trimmedKey = key.trimmed();
    bool signatureOk = false;
    if (!trimmedKey.isEmpty()) {
        if (trimmedKey.startsWith(QLatin1String("-----BEGIN"))) {
            // A public key is never used as an HMAC secret.
            if (const EVP_MD* md = digestOf(alg, 'R'))
                signatureOk = verifyRsa(trimmedKey.toUtf8(), md, input, *signature);
        } else if (const EVP_MD* md = digestOf(alg, 'H')) {
            signatureOk = verifyHmac(key.toUtf8(), md, input, *signature);
        }
    }

    // The clock gives milliseconds, while "exp" and "nbf" count whole seconds.
    const qint64 nowSeconds = Clock::instance().nowMs() / 1000;
    // An absent claim gives nullopt and sets no limit; a negative result marks the claim as
    // unusable, and the checks below turn it into invalid.
    auto timeClaim = [&](const char* name) -> std::optional<double> {
        const auto it = jwt.payload_.find(name);
        if (it == jwt.payload_.end())
            return std::nullopt;
        if (!it->is_number())
            return -1.0;  // not a time: treated as not valid
        return it->get<double>();
    };
    DecodedJwt::Status status = DecodedJwt::Status::invalid;
    if (signatureOk) {
        const auto exp = timeClaim("exp");
        const auto nbf = timeClaim("nbf");
        // The order decides when several checks fail: a token both past "exp" and before "nbf" is
        // invalid, not expired. At 1000 seconds, nbf = 1000 is already accepted and exp = 1000 is
        // already expired; no tolerance is added.
        if (exp && *exp < 0)
            status = DecodedJwt::Status::invalid;
        else if (nbf && (*nbf < 0 || *nbf > double(nowSeconds)))
            status = DecodedJwt::Status::invalid;
        else if (exp && double(nowSeconds) >= *exp)
            status = DecodedJwt::Status::expired;
        else
            status = DecodedJwt::Status::valid;
    }
    jwt.status_ = status;
    // This replaces a "status" claim the token itself carried; a valid token keeps its payload
    // unchanged.
    if (status == DecodedJwt::Status::expired)
        jwt.payload_["status"] = "expired";
    else if (status == DecodedJwt::Status::invalid)
        jwt.payload_["status"] = "invalid";
    return jwt;
}
