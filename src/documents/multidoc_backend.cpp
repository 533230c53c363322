#include "documents/multidoc_backend.h"

SigningBackend SigningBackend::services() { return {}; }

AnalysisBackend AnalysisBackend::services() { return {}; }
