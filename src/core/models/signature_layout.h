#pragma once

#include <QString>

#include <optional>

// How the name picture (or uploaded picture) and the text lines of an appearance are arranged.
enum class SignatureLayout { EMPTY, LEFT, RIGHT, TOP, BOTTOM, FULL, TEXT };

// "LEFT", "TOP", ... as the settings document stores it.
QString signatureLayoutName(SignatureLayout layout);
// "SignatureLayout.LEFT".
QString toString(SignatureLayout layout);
// The layout of an exact upper-case name, none for any other text.
std::optional<SignatureLayout> signatureLayoutFromName(const QString& name);
// Height / width of a freshly chosen layout's picture; 1.0 for EMPTY.
double initialRatio(SignatureLayout layout);

// The six layouts a preference can be drawn in, in the order the previews use.
inline constexpr SignatureLayout kDrawnLayouts[] = {SignatureLayout::LEFT, SignatureLayout::RIGHT,
                                                    SignatureLayout::TOP,  SignatureLayout::BOTTOM,
                                                    SignatureLayout::FULL, SignatureLayout::TEXT};
