#pragma once

#include "core/engaged_parameters.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

// The installed package's information and the platform flags of the desktop build.
class PlatformInformation {
public:
    // Loads the package information; awaited once at start-up.
    static QCoro::Task<> init();
    // version + " (build " + build + ")"
    static QString getApplicationVersion();
    // version + "." + build
    static QString getApplicationRevision();
    static QString version();
    static QString buildNumber();

    static bool isDesktopOrWebDesktop() { return true; }
    static bool isMobile() { return false; }
    // Signed documents are saved to files.
    static QString documentsMode() { return QStringLiteral("save"); }

    // "W:<w>|H:<h>|WebMob:false|Web:false|Mob:false|Orient:<P|L>|Mac:false|Win:true|H:<f>|L:<f>|R:<f>/<f>"
    static QString infoDebug(int width, int height, bool headerFlag, bool leftFlag, bool rightFlag,
                             bool rightSecondFlag);
};

// Operations that differ between desktop and browser builds; on the desktop they do nothing,
// and exporting a file is not available.
class CustomPlatform {
public:
    virtual ~CustomPlatform() = default;
    // A new desktop platform each time.
    static std::unique_ptr<CustomPlatform> getInstance();
    // Throws std::logic_error: the desktop saves files itself.
    virtual QCoro::Task<> exportFile(QString name, QByteArray bytes) = 0;
};

class NotWebPlatform final : public CustomPlatform {
public:
    QCoro::Task<> exportFile(QString name, QByteArray bytes) override;
};

// The application engine: the revision sent with every request and the parameters of this start.
class AppEngine {
public:
    static AppEngine& instance();

    // Package information, folders, logging with its header lines, configuration, stored
    // settings, log level and string table, in that order. Called once by the start-up.
    QCoro::Task<> init();
    bool initialized() const { return revision_.has_value(); }

    // The revision text; reading it before init() is a programming error (std::logic_error).
    const QString& quilloraRevision() const;

    EngagedParameters engagedParameters;

    // The localised "label.brand.name", trimmed and lower-cased, is "parvex".
    static bool brandIsParvex();
    // The global OAuth2 flag is exactly "true".
    static bool oauth2Enable();

    // Tests only.
    static void resetInstance();

private:
    AppEngine() = default;
    std::optional<QString> revision_;
};
