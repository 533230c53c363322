/*
 * Converts signature layouts to and from their stored names and gives each a starting
 * height-to-width ratio. signatureLayoutName() holds the only spelling of the names, and the other
 * two conversions go through it.
 */
#include "core/models/signature_layout.h"

QString signatureLayoutName(SignatureLayout layout) {
    switch (layout) {
        case SignatureLayout::EMPTY:
            return QStringLiteral("EMPTY");
        case SignatureLayout::LEFT:
            return QStringLiteral("LEFT");
        case SignatureLayout::RIGHT:
            return QStringLiteral("RIGHT");
        case SignatureLayout::TOP:
            return QStringLiteral("TOP");
        case SignatureLayout::BOTTOM:
            return QStringLiteral("BOTTOM");
        case SignatureLayout::FULL:
            return QStringLiteral("FULL");
        case SignatureLayout::TEXT:
            return QStringLiteral("TEXT");
    }
    // Reached only by a value outside the enumerators, since the switch returns for each of them.
    return QStringLiteral("EMPTY");
}

QString toString(SignatureLayout layout) { return QStringLiteral("SignatureLayout.") + signatureLayoutName(layout); }

// Searches a hand-written list, so a new enumerator must be added here too or its name reads back
// as none.
std::optional<SignatureLayout> signatureLayoutFromName(const QString& name) {
    for (SignatureLayout l :
         {SignatureLayout::EMPTY, SignatureLayout::LEFT, SignatureLayout::RIGHT, SignatureLayout::TOP,
          SignatureLayout::BOTTOM, SignatureLayout::FULL, SignatureLayout::TEXT})
        if (signatureLayoutName(l) == name)
            return l;
    return std::nullopt;
}

// For a picture 600 wide, LEFT, RIGHT and FULL give a height of 150, TOP and BOTTOM 100, TEXT 75.
double initialRatio(SignatureLayout layout) {
    switch (layout) {
        case SignatureLayout::LEFT:
        case SignatureLayout::RIGHT:
        case SignatureLayout::FULL:
            return 0.25;
        case SignatureLayout::TOP:
        case SignatureLayout::BOTTOM:
            return 1.0 / 6.0;
        case SignatureLayout::TEXT:
            return 0.125;
        case SignatureLayout::EMPTY:
            break;
    }
    return 1.0;
}
