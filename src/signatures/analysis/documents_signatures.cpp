/*
 * Analysis results and certificate answers sit in two vectors of one process-wide object, each
 * searched linearly by key, so the pointers that lookups return last only until the searched
 * vector next changes.
 */
#include "signatures/analysis/documents_signatures.h"

#include <algorithm>

DocumentsSignatures& DocumentsSignatures::instance() {
    static DocumentsSignatures store;
    // The signatures' lookups search this cache.
    static const bool finding = [] {
        // Registered once, on the first call; the lambda fetches the store at each lookup, so it
        // captures nothing.
        DocumentSignature::setCertFinder([](const QString& key) { return instance().findCert(key); });
        return true;
    }();
    (void)finding;
    return store;
}

void DocumentsSignatures::removeDocumentSignatures(const QString& documentKey) {
    // Erases every entry with this key; an unknown key changes nothing.
    std::erase_if(documentSignatures, [&](const DocumentSignatures& d) { return d.documentKey == documentKey; });
}

void DocumentsSignatures::reset() { documentSignatures.clear(); }

// Assigns over the static object, so references to the store stay valid while pointers to its
// entries do not.
void DocumentsSignatures::resetInstance() { instance() = DocumentsSignatures(); }

const DocumentSignatures* DocumentsSignatures::find(const QString& documentKey) const {
    const auto it = std::find_if(documentSignatures.begin(), documentSignatures.end(),
                                 [&](const DocumentSignatures& d) { return d.documentKey == documentKey; });
    return it == documentSignatures.end() ? nullptr : &*it;
}

const Cert* DocumentsSignatures::findCert(const QString& key) const {
    // A record whose certificate could not be read has an empty key and must match no entry.
    if (key.isEmpty())
        return nullptr;
    const auto it =
        std::find_if(certificateCache.begin(), certificateCache.end(), [&](const Cert& c) { return c.key == key; });
    return it == certificateCache.end() ? nullptr : &*it;
}
