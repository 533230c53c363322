#include "documents/multidoc_backend.h"

#include "signatures/signature_service.h"

SigningBackend SigningBackend::services() { return {}; }

AnalysisBackend AnalysisBackend::services() {
    AnalysisBackend backend;
    backend.analyze = [](Document document) { return SignatureService::instance().analyze(std::move(document)); };
    return backend;
}
