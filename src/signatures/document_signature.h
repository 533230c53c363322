#pragma once

#include "documents/field_settings.h"

#include <QString>

#include <vector>

// Signatures a document already carries, as shown to the user. Filled by the analysis of
// existing signatures; the field registry turns each one into a box on its page.

struct SignatureType {
    MySignType type = MySignType::pades;
    bool hasTimestamp = false;
};

// Bounds of a signature field: 1-based page, page units as the PDF library gives field bounds,
// measured from the top-left corner of the unrotated page.
struct SignatureSquare {
    int page = 1;
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
};

struct SignatureAppearance {
    std::vector<SignatureSquare> squares;
};

struct DocumentSignature {
    SignatureType signatureType;
    // The PDF field name, or "Signature" and its number for an envelope signature.
    QString id;
    // Envelope level (1 = outermost); -1 for a PDF signature.
    int level = -1;
    SignatureAppearance appearance;
};
