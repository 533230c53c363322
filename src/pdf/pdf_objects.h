#pragma once

// qpdf-based readers shared by PdfDocument and the signature writer.

#include "pdf/pdf_types.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pdf::detail {

// Opens the bytes with qpdf; the buffer must outlive the QPDF. With strict set, qpdf may not
// rebuild damaged cross-reference data and fails instead. Throws PdfError(errors::open).
std::unique_ptr<QPDF> openQpdf(std::span<const std::uint8_t> bytes, bool strict);

// True when one of the warnings says the cross-reference data was rebuilt.
bool mentionsReconstruction(const std::vector<QPDFExc>& warnings);

struct PageInfo {
    PdfPage page;
    QPDFObjectHandle object;
};
std::vector<PageInfo> readPages(QPDF& qpdf);

// Looks a key up on the page and then its ancestors.
QPDFObjectHandle inheritedAttribute(QPDFObjectHandle page, const std::string& key);
std::optional<PdfRect> readRect(QPDFObjectHandle value);

struct FieldWalk {
    std::vector<PdfFormField> fields;
    std::vector<std::string> names;  // every fully qualified name, terminal or not
    std::size_t unreadable = 0;      // entries of the field list or of a field's kids that are no dictionary
};
FieldWalk walkFields(QPDF& qpdf, const std::vector<PageInfo>& pages);

PdfBounds boundsOnPage(const PdfRect& rect, const PdfPage& page);

std::optional<int> certificationPermissions(QPDF& qpdf);

// The offset after the last "startxref" and the kind of section found there.
struct StartXref {
    std::int64_t offset = 0;
    XrefKind kind = XrefKind::Table;
};
std::optional<StartXref> findLastXref(std::span<const std::uint8_t> bytes);

std::optional<std::string> textValue(QPDFObjectHandle value);
std::optional<std::string> nameValue(QPDFObjectHandle value);

}  // namespace pdf::detail
