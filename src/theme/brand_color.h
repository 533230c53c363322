#pragma once

#include <QColor>
#include <QRgb>

// Sets a colour's alpha byte to alpha (0-255), keeping its RGB.
constexpr QRgb colorAlpha(QRgb color, int alpha) {
    return (color & 0x00FFFFFFu) | (static_cast<QRgb>(alpha & 0xFF) << 24);
}
// Sets a colour's alpha to opacity x 255.
constexpr QRgb colorOpacity(QRgb color, double opacity) {
    return colorAlpha(color, static_cast<int>(opacity * 255.0 + 0.5));
}
// QColor with the alpha of the ARGB value (QColor(QRgb) would drop it).
inline QColor argb(QRgb color) { return QColor::fromRgba(color); }

// The brand palette by role. The kit declares the roles and their values; a brand derives
// BrandColor and may replace them. The palette has no light or dark variant.
class AbstractColor {
public:
    virtual ~AbstractColor() = default;

    QRgb surface = 0xFFFFFFFF;        // cards, panels, dialogs; text and icons on coloured buttons
    QRgb neutral = 0xFF9A9696;        // inactive icons, borders between frame panels, disabled commands
    QRgb primary = 0xFF235789;        // selected entries, titles and headers, focused login inputs, links
    QRgb accent = 0xFF1E8B3C;         // the active state, confirmations, valid marks, the swipe hint
    QRgb danger = 0xFFA52D35;         // error snack bars, failed or invalid states
    QRgb backdrop = 0xFFE1E3E5;       // page background of login and workspace, behind PDF pages, veils
    QRgb slate = 0xFF313A46;          // section dividers; veils and spinner at opacity 0.2-0.4
    QRgb ink = 0xFF2C3036;            // main text of rows; field fill at opacity 0.1-0.3
    QRgb lightSurface = 0xFFF4F4F4;   // drop zone, counters of empty tabs
    QRgb subtle = 0xFFE9E9E9;         // command splash, outlined login buttons, thin separators
    QRgb alert = 0xFFED230D;          // validation and login errors, error borders
    QRgb info = 0xFF1662C7;           // informative texts and result links
    QRgb mutedText = 0xFFBFBDBD;      // signature preferences not selected
    QRgb selectionTint = 0x14006784;  // highlighted field rows
    QRgb divider = 0xFFDDDDDD;        // dividers of dialogs, right pane, settings tabs
    QRgb command = 0xFF585857;        // command bar button text
    QRgb purple = 0xFF9C27B0;         // one decoration of the signature preview list
    QRgb caution = 0xFF761805;        // active CAdES/XAdES/timestamp icons, logout, OTP notices
    QRgb link = 0xFF1565C0;           // links and the outlined button of the OAuth2 page
    QRgb warning = 0xFFFF9400;        // signatures with warnings
    QRgb loadingBlue = 0xFF1F5FA5;    // the loading ring and the end of the loading bar
    QRgb loadingGreen = 0xFF28A745;   // the loading ring's moving arc and the start of the bar
    QRgb loadingTrack = 0xFFE5E7EB;   // the loading bar's track
    QRgb dashedOutline = 0xFF757575;  // the drop zone's dashed outline
    QRgb dimmer = 0xFF9E9E9E;         // the grey veil behind the signing confirmation, at opacity 0.6
    QRgb inputOutline = 0xFF000000;   // the OTP field's outline
    QRgb inputError = 0xFFF44336;     // the OTP field's outline after a failed run
    QRgb tourScrim = 0xFF818283;      // the guided tours' dimming around the spotlight, at opacity 0.55
};

// This build's brand keeps every default.
class BrandColor final : public AbstractColor {
public:
    static const BrandColor& instance();
};
