/*
 * Builds the version texts and a one-line window summary, and supplies the desktop platform
 * object. Version and build number come from macros set at compile time.
 */
#include "core/platform_information.h"

#include <stdexcept>

namespace {
QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }
}  // namespace

// Nothing is loaded: co_return makes this a coroutine that completes without suspending.
QCoro::Task<> PlatformInformation::init() { co_return; }

// QStringLiteral needs a string literal, so the build must define both macros with their quotes.
QString PlatformInformation::version() { return QStringLiteral(QUILLORA_VERSION); }

QString PlatformInformation::buildNumber() { return QStringLiteral(QUILLORA_REVISION); }

QString PlatformInformation::getApplicationVersion() {
    return version() + QStringLiteral(" (build ") + buildNumber() + QStringLiteral(")");
}

QString PlatformInformation::getApplicationRevision() { return version() + QStringLiteral(".") + buildNumber(); }

QString PlatformInformation::infoDebug(int width, int height, bool headerFlag, bool leftFlag, bool rightFlag,
                                       bool rightSecondFlag) {
    // A window of 800 by 1200 gives "W:800|H:1200" and orientation P; a square one counts as L.
    // The second "H:" is the header flag, not a height.
    return QStringLiteral("W:") + QString::number(width) + QStringLiteral("|H:") + QString::number(height) +
           QStringLiteral("|WebMob:false|Web:false|Mob:false|Orient:") +
           (height > width ? QStringLiteral("P") : QStringLiteral("L")) + QStringLiteral("|Mac:false|Win:true|H:") +
           flag(headerFlag) + QStringLiteral("|L:") + flag(leftFlag) + QStringLiteral("|R:") + flag(rightFlag) +
           QStringLiteral("/") + flag(rightSecondFlag);
}

std::unique_ptr<CustomPlatform> CustomPlatform::getInstance() { return std::make_unique<NotWebPlatform>(); }

QCoro::Task<> NotWebPlatform::exportFile(QString, QByteArray) {
    throw std::logic_error("exportFile is not available on the desktop");
    // Never reached, but it makes the function a coroutine: the exception is held in the task and
    // thrown where the caller awaits it, not at the call.
    co_return;
}
