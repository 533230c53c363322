// libFuzzer target for the PDF signature reading, over the bytes of a whole file: open, pages,
// form fields with their signature values, and what each later revision changes. Any input must
// end in a clean result or a std::exception, never in a crash or a sanitizer report.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

#include "pdf/pdf_document.h"
#include "pdf/revision_changes.h"

namespace {

// Revisions compared per input; enough to reach every branch without making inputs slow.
constexpr std::size_t kMaxRevisions = 8;

void readDocument(const pdf::PdfDocument& document) {
    (void)document.pages();
    (void)document.lastXrefKind();
    try {
        (void)document.certificationPermissions();
    } catch (const std::exception&) {
    }
    const auto ends = pdf::revisionEnds(document.bytes());
    // Every other revision is compared as if each signed field held a signature up to the end of
    // the file.
    std::vector<pdf::ListedSignature> listed;
    try {
        for (const pdf::PdfFormField& field : document.formFields())
            if (field.isSigned() && field.object)
                listed.push_back({*field.object, document.bytes().size()});
        (void)document.fieldNames();
    } catch (const std::exception&) {
    }
    for (std::size_t i = 0; i < ends.size() && i < kMaxRevisions; ++i)
        (void)document.changeAfterRevision(ends[i], i % 2 == 0 ? std::vector<pdf::ListedSignature>() : listed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        readDocument(pdf::PdfDocument::open(std::vector<std::uint8_t>(data, data + size)));
    } catch (const std::exception&) {
    }
    return 0;
}
