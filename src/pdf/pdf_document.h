#pragma once

#include "pdf/pdf_types.h"
#include "pdf/shared_bytes.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pdf {

// A PDF opened read-only from bytes. qpdf reads them in place, never copied and never changed;
// the document keeps them alive. Not for use from more than one thread at a time.
class PdfDocument {
public:
    // Fails with PdfError (errors::open) when the bytes are not a PDF qpdf can read.
    static PdfDocument open(SharedBytes bytes);
    static PdfDocument open(std::vector<std::uint8_t> bytes) { return open(SharedBytes(std::move(bytes))); }
    // The bytes read as a reader that rebuilds damaged cross-reference data reads them: qpdf
    // scans a copy whose cross-reference sections it cannot find. Fails as open does.
    static PdfDocument openByScanning(std::span<const std::uint8_t> bytes);

    PdfDocument(PdfDocument&&) noexcept;
    PdfDocument& operator=(PdfDocument&&) noexcept;
    ~PdfDocument();

    std::span<const std::uint8_t> bytes() const;
    const SharedBytes& sharedBytes() const;

    const std::vector<PdfPage>& pages() const;
    int pageCount() const;

    // Terminal fields of the form in field-list order. Fails with errors::damaged when the form's
    // objects cannot be read.
    const std::vector<PdfFormField>& formFields() const;
    // The signature fields among them, signed or not.
    std::vector<PdfFormField> signatureFields() const;
    // Every fully qualified field name in use, terminal or not.
    std::vector<std::string> fieldNames() const;
    // What makes the file damaged so that another reader may find more in it than this one: qpdf
    // read it only after repair, its catalog is no dictionary, its form lists objects that are no
    // fields (once formFields has read it), or qpdf warned while reading; after
    // changeAfterRevision also a later cross-reference entry that does not name its object. None
    // for a sound file.
    std::optional<std::string> damage() const;

    bool encrypted() const;
    // Whether the bytes' trailer names an encryption dictionary (an owner password alone too),
    // read as open reads it but without the pages. Fails as open does.
    static bool encrypted(std::span<const std::uint8_t> bytes);
    // True when qpdf had to rebuild the cross-reference data to read the file.
    bool repaired() const;
    // Kind of the file's last cross-reference section, absent when it cannot be found.
    std::optional<XrefKind> lastXrefKind() const;
    // What the updates after the revision that ends at `revisionEnd` change beyond what the
    // `listed` signatures (those whose own bytes hold) signed after it may add: each reader must
    // show that revision, plus their fields, widgets and signatures, and validation data. None when
    // nothing else changes or nothing follows. A revision or an update that cannot be read counts
    // as a change.
    std::optional<std::string> changeAfterRevision(std::uint64_t revisionEnd,
                                                   const std::vector<ListedSignature>& listed = {}) const;

    // The /P value of a certification signature (1 = no changes allowed), absent when not certified.
    std::optional<int> certificationPermissions() const;

private:
    struct Impl;
    explicit PdfDocument(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace pdf
