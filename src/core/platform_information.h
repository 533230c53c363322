#pragma once

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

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
