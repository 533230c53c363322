/*
 * Turns one JSON element of a trust chain into a CertChain, reading its fields by name through the
 * strict reader. Fields read with optString can stay unset, which keeps a missing value apart from
 * an empty one.
 */
#include "core/models/cert_chain.h"

#include "core/strict_json.h"

using Json = nlohmann::ordered_json;
// A wrong type refuses the whole verification answer, as the answer's own fields do.
using Read = strictjson::Reader<JsonFieldError>;

CertChain CertChain::fromJson(const Json& json) {
    CertChain c;
    // Returns before the object check, so null gives empty strings and unset optionals instead of
    // being treated as a wrong type.
    if (json.is_null())
        return c;
    const Json& o = Read::object(json, "a trust chain element");
    c.status = Read::stringOr(o, "status");
    c.statusDetail = Read::stringOr(o, "statusDetail");
    c.serialNumber = Read::optString(o, "serialNumber");
    c.subjectSerialNumber = Read::optString(o, "subjectSerialNumber");
    c.subjectDN = Read::optString(o, "subjectDN");
    c.commonName = Read::optString(o, "commonName");
    c.givenName = Read::optString(o, "givenName");
    c.surName = Read::optString(o, "surName");
    c.notAfter = Read::optString(o, "notAfter");
    c.notBefore = Read::optString(o, "notBefore");
    c.revocation = Read::stringOr(o, "revocation");
    c.revocationReason = Read::stringOr(o, "revocationReason");
    c.validity = Read::stringOr(o, "validity");
    c.issuerDN = Read::optString(o, "issuerDN");
    c.issuerSN = Read::optString(o, "issuerSN");
    for (const char* unkept : {"country", "keyUsages", "revocationDate"})
        Read::checkString(o, unkept);
    // Read for the type check alone; the cast to void marks the dropped result as intended.
    for (const char* unkept : {"certDateFrom", "certDateTo"})
        (void)Read::optInt64(o, unkept);
    return c;
}
