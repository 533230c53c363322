#pragma once

#include "core/models/document_signature.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

// The results of one document's analysis.
struct DocumentSignatures {
    QString documentKey;
    std::vector<std::shared_ptr<const DocumentSignature>> signatures;
};

// The signatures found in each open document, and the certificate-status cache shared by all of
// them. The cache only grows: a certificate is asked about once per run.
class DocumentsSignatures {
public:
    static DocumentsSignatures& instance();
    // Tests: no results and an empty certificate cache.
    static void resetInstance();

    std::vector<DocumentSignatures> documentSignatures;
    std::vector<Cert> certificateCache;

    void removeDocumentSignatures(const QString& documentKey);
    // A new empty result list; the certificate cache stays.
    void reset();
    // The results of a document, none when it has none.
    const DocumentSignatures* find(const QString& documentKey) const;
    // The cache entry of a certificate, none when it was not asked about.
    const Cert* findCert(const QString& key) const;

private:
    DocumentsSignatures() = default;
};
