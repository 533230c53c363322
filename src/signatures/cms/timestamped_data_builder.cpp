/*
 * Wraps a document and its timestamp token into one TimeStampedData file. enclose checks the token
 * and produces the bytes on either side of the document from the document's size alone; build
 * joins them around a document held in memory.
 */
#include "signatures/cms/timestamped_data_builder.h"

#include "signatures/cms/der.h"

namespace cms {

// Keeps the SEQUENCE header inside the new tag: 30 03 02 01 05 becomes A0 05 30 03 02 01 05.
Bytes TimestampedDataBuilder::explicitTag(const Asn1Element& sequence) {
    sequence.expect(Asn1Kind::Sequence);
    return der::element(0xA0, sequence.encoded());
}

// Drops the SEQUENCE header and keeps its content: 30 03 02 01 05 becomes A0 03 02 01 05.
Bytes TimestampedDataBuilder::implicitTag(const Asn1Element& sequence) {
    sequence.expect(Asn1Kind::Sequence);
    return der::element(0xA0, sequence.content());
}

der::Enclosing TimestampedDataBuilder::enclose(std::size_t documentSize, std::span<const std::uint8_t> token) const {
    if (token.empty())
        throw CmsError("Empty timestamp token");
    // A token with a wrong length or trailing bytes would make a file that no reader accepts.
    const Asn1Element tokenElement = Asn1Element::parse(token);
    // A 100-byte element followed by 2 stray bytes is refused here, as 102 is not 100.
    if (tokenElement.encodedLength() != token.size())
        throw CmsError("Timestamp token is not one DER element (" + std::to_string(token.size()) +
                       " bytes, element of " + std::to_string(tokenElement.encodedLength()) + ")");
    const Bytes timeStampAndCrl = der::sequence({token});
    const Bytes evidence = der::sequence({timeStampAndCrl});
    const Bytes version = der::integer(1);
    const Bytes octetsHeader = der::header(0x04, documentSize);
    der::Enclosing out;
    // Built first, since its size goes into every length below. The [0] replaces the outer
    // SEQUENCE tag of `evidence`, leaving one SEQUENCE around the token.
    out.after = implicitTag(Asn1Element::parse(evidence));
    // With a document of 1000 bytes and 500 bytes after it, this is 3 + 4 + 1000 + 500 = 1507. The
    // SEQUENCE header adds 4, so the [0] covers 1511.
    const std::size_t tsdLength = version.size() + octetsHeader.size() + documentSize + out.after.size();
    const Bytes tsdHeader = der::header(0x30, tsdLength);
    const Bytes explicitHeader = der::header(0xA0, tsdHeader.size() + tsdLength);
    const Bytes type = der::oid(kOidTimestampedData);
    out.before = der::header(0x30, type.size() + explicitHeader.size() + tsdHeader.size() + tsdLength);
    for (const Bytes* part : {&type, &explicitHeader, &tsdHeader, &version, &octetsHeader})
        out.before.insert(out.before.end(), part->begin(), part->end());
    return out;
}

Bytes TimestampedDataBuilder::build(std::span<const std::uint8_t> document, std::span<const std::uint8_t> token) const {
    return enclose(document.size(), token).joined(document);
}

}  // namespace cms
