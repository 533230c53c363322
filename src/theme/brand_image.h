#pragma once

#include "theme/icons.h"

#include <QPixmap>
#include <QString>

// The brand's icons, by role, and the paths of its pictures. The kit declares them with their
// defaults; a brand derives BrandImage and may replace them (pictures live under brand/assets/).
class AbstractImage {
public:
    virtual ~AbstractImage() = default;

    // Icons, by what the screens show them for.
    IconGlyph settings{IconFont::material, "settings"};
    IconGlyph guide{IconFont::materialOutlined, "live_help"};
    IconGlyph information{IconFont::material, "info_outline"};
    IconGlyph support{IconFont::material, "support"};
    IconGlyph userDetails{IconFont::lucide, "user-round"};  // also the settings' information tab
    IconGlyph fileDownload{IconFont::material, "file_download"};
    IconGlyph router{IconFont::material, "router"};
    IconGlyph menuOutlined{IconFont::materialOutlined, "menu"};
    IconGlyph dashboard{IconFont::material, "dashboard"};
    IconGlyph fileOpen{IconFont::materialOutlined, "file_open"};
    IconGlyph highlightAlt{IconFont::material, "highlight_alt"};
    IconGlyph fieldPades{IconFont::custom, "pades"};
    IconGlyph fieldCades{IconFont::custom, "cades"};
    IconGlyph fieldXades{IconFont::custom, "xades"};
    IconGlyph timestamp{IconFont::lucide, "clock"};
    IconGlyph zoomIn{IconFont::lucide, "zoom-in"};
    IconGlyph zoomOut{IconFont::lucide, "zoom-out"};
    IconGlyph folderOpen{IconFont::lucide, "folder-open"};
    IconGlyph cached{IconFont::materialOutlined, "cached"};
    IconGlyph save{IconFont::lucide, "save"};
    IconGlyph email{IconFont::materialOutlined, "email"};
    IconGlyph download{IconFont::lucide, "download"};
    IconGlyph remove{IconFont::lucide, "trash-2"};
    IconGlyph documents{IconFont::lucide, "files"};
    IconGlyph signingFields{IconFont::lucide, "pen-line"};
    IconGlyph signature{IconFont::lucide, "signature"};
    IconGlyph pictureAsPdf{IconFont::material, "picture_as_pdf"};
    IconGlyph notAllowed{IconFont::lucide, "circle-x"};
    IconGlyph checkCircle{IconFont::material, "check_circle"};
    IconGlyph insertDriveFile{IconFont::material, "insert_drive_file"};
    IconGlyph errorOutline{IconFont::material, "error_outline"};
    // A check that could not settle its verdict.
    IconGlyph unclear{IconFont::material, "error"};
    IconGlyph borderColor{IconFont::material, "border_color"};
    IconGlyph changeCircle{IconFont::materialOutlined, "change_circle"};
    IconGlyph abc{IconFont::material, "abc"};
    IconGlyph lockClock{IconFont::material, "lock_clock"};
    IconGlyph expandMore{IconFont::material, "expand_more"};
    IconGlyph expandLess{IconFont::material, "expand_less"};
    IconGlyph close{IconFont::material, "close"};
    IconGlyph cloud{IconFont::lucide, "cloud"};
    IconGlyph previous{IconFont::lucide, "chevron-left"};
    IconGlyph next{IconFont::lucide, "chevron-right"};
    IconGlyph cloudDownload{IconFont::materialOutlined, "cloud_download"};
    IconGlyph cloudUpload{IconFont::materialOutlined, "cloud_upload"};
    IconGlyph share{IconFont::materialOutlined, "share"};
    IconGlyph arrowRight{IconFont::material, "arrow_right"};
    IconGlyph editable{IconFont::lucide, "square-pen"};
    IconGlyph image{IconFont::lucide, "file-image"};
    IconGlyph layoutTemplate{IconFont::lucide, "layout-template"};
    IconGlyph artTrack{IconFont::materialOutlined, "art_track"};
    IconGlyph feed{IconFont::materialOutlined, "feed"};
    IconGlyph menu{IconFont::material, "menu"};
    IconGlyph person{IconFont::materialOutlined, "person_2"};
    IconGlyph logout{IconFont::lucide, "log-out"};
    IconGlyph explore{IconFont::material, "explore"};
    IconGlyph swipe{IconFont::materialRound, "swipe"};
    // Workspace commands and the global menu.
    IconGlyph check{IconFont::material, "check"};
    IconGlyph editDocument{IconFont::material, "edit_document"};
    IconGlyph sidePanel{IconFont::lucide, "panel-right"};
    IconGlyph login{IconFont::material, "login"};
    // Kinds of file of the preview card.
    IconGlyph fileText{IconFont::lucide, "file-text"};
    IconGlyph fileSpreadsheet{IconFont::lucide, "file-spreadsheet"};
    IconGlyph mail{IconFont::lucide, "mail"};
    IconGlyph file{IconFont::lucide, "file"};

    // Pictures, as resource paths below ":/". The number after "_" in a logo's name is the
    // width it is drawn at.
    QString appIcon = QStringLiteral("brand/assets/icon/app_icon.svg");
    QString productLogo = QStringLiteral("brand/assets/logo/quillora-w230.svg");
    QString productLogoSmall = productLogo;  // the same drawing, shown 100 wide
    QString splashLogo = QStringLiteral("brand/assets/logo/logo-splash_350.svg");
    QString companyLogo = QStringLiteral("brand/assets/logo/logo-company_90.svg");
    QString oauth2Logo = QStringLiteral("brand/assets/logo/logo-oauth2_230.svg");
    QString globeImage = QStringLiteral("brand/assets/icon/globe-40x40.svg");
    QString settingsImage = QStringLiteral("brand/assets/icon/settings-40x40.svg");
    QString flagItalian = QStringLiteral("brand/assets/flags/it.svg");
    QString flagEnglish = QStringLiteral("brand/assets/flags/en.svg");
    // The OTP devices of the signing confirmation.
    QString otpSms = QStringLiteral("brand/assets/icon/otp-sms.svg");
    QString otpEmail = QStringLiteral("brand/assets/icon/otp-email.svg");
    QString otpMobileApp = QStringLiteral("brand/assets/icon/otp-mobile-app.svg");
    QString otpAuthenticator = QStringLiteral("brand/assets/icon/otp-authenticator.svg");
    QString otpStatic = QStringLiteral("brand/assets/icon/otp-static.svg");
    QString otpToken = QStringLiteral("brand/assets/icon/otp-token.svg");

    double companyWidth() const { return widthFromAssetName(companyLogo); }
    double oauth2Width() const { return widthFromAssetName(oauth2Logo); }
    // The number between the first "_" and the four-character extension ("logo-company_90.png"
    // gives 90); 0 when the name does not follow that rule.
    static double widthFromAssetName(const QString& path);

    // The picture at path drawn width logical pixels wide, sharp at the given pixel ratio.
    static QPixmap picture(const QString& path, int width, qreal devicePixelRatio = 1.0);
    // The picture's own size in logical pixels (from its drawing), empty when it is missing.
    static QSizeF pictureSize(const QString& path);
};

// This build's brand keeps every default.
class BrandImage final : public AbstractImage {
public:
    static const BrandImage& instance();
    // Every icon of the set, for checks that each one draws.
    QList<const IconGlyph*> allIcons() const;
};
