/*
 * Reads the certificate list of a profile from JSON and turns each entry into DER bytes plus a
 * parsed certificate. Text is decoded strictly, then the outer DER frame is checked, and only then
 * is the certificate reader tried. The first two steps throw and end the whole load, while a
 * refusal by the reader just leaves that entry without x509.
 */
#include "core/models/signer_certificate.h"

#include "core/strict_json.h"

SignerX509::SignerX509(QByteArray derBytes) : der(std::move(derBytes)) {
    try {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(der.constData());
        // Reads from the member der, since derBytes has been moved from. Users of x509 must test
        // it for null.
        x509 = std::make_shared<const cms::X509>(cms::X509::fromDer({bytes, static_cast<std::size_t>(der.size())}));
    } catch (const std::exception&) {
        x509.reset();
    }
}

namespace {
// The bytes must be exactly one definite-length DER SEQUENCE.
bool isDerSequence(const QByteArray& der) {
    if (der.size() < 2 || static_cast<quint8>(der[0]) != 0x30)
        return false;
    const auto first = static_cast<quint8>(der[1]);
    qint64 length = 0;
    qsizetype header = 2;
    // Short form: in 30 03 02 01 05 the length is 3, and 2 + 3 matches the 5 bytes.
    if (first < 0x80) {
        length = first;
    } else {
        const int count = first & 0x7f;
        // A count of 0 is the indefinite form, which DER forbids. The size test comes before the
        // loop so that the length bytes exist. For 30 82 01 0A the count is 2, the length 266 and
        // the header 4, so 270 bytes are expected.
        if (count == 0 || count > 4 || der.size() < 2 + count)
            return false;
        for (int i = 0; i < count; ++i)
            length = (length << 8) | static_cast<quint8>(der[2 + i]);
        // DER uses the shortest length form.
        if (length < 0x80 || static_cast<quint8>(der[2]) == 0)
            return false;
        header += count;
    }
    // Equality refuses both cut-off data and trailing bytes.
    return header + length == der.size();
}
}  // namespace

SignerCertificate SignerCertificate::fromJson(const nlohmann::ordered_json& object) {
    using Read = strictjson::Reader<SettingsJsonError>;
    using Json = nlohmann::ordered_json;
    Read::object(object, "certificate");
    // Checked for its type only; the value is not kept.
    Read::checkString(object, "serialNumber");
    SignerCertificate result;
    const Json* list = Read::optArray(object, "certificates");
    if (!list)
        return result;
    for (const Json& entry : *list) {
        if (!entry.is_string())
            throw SettingsJsonError("certificates[]", std::string("must be a string, not ") + entry.type_name());
        // Without the abort option Qt skips invalid characters and would return bytes from damaged
        // text.
        auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(entry.get<std::string>()),
                                                      QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            throw SettingsJsonError("certificates[]", "is not base64");
        if (!isDerSequence(*decoded))
            throw SettingsJsonError("certificates[]", "is not a DER SEQUENCE");
        result.certificates.append(SignerX509(*decoded));
    }
    return result;
}
