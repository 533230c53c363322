/*
 * Lets only web addresses through to the desktop's browser, or to a replacement launcher when one
 * is installed.
 */
#include "platform/url_launcher.h"

#include <QDesktopServices>

namespace {

class DesktopUrlLauncher final : public UrlLauncher {
protected:
    bool openInBrowser(const QUrl& url) override { return QDesktopServices::openUrl(url); }
};

UrlLauncher*& installed() {
    static UrlLauncher* launcher = nullptr;
    return launcher;
}

}  // namespace

bool UrlLauncher::isBrowsable(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http")) &&
           !url.host().isEmpty();
}

// The check runs first, so no launcher's openInBrowser is reached from here with a refused
// address.
bool UrlLauncher::open(const QUrl& url) { return isBrowsable(url) && openInBrowser(url); }

UrlLauncher& UrlLauncher::instance() {
    static DesktopUrlLauncher desktop;
    // Read on every call, so a replacement takes effect at once and must stay alive while
    // installed.
    UrlLauncher* launcher = installed();
    return launcher ? *launcher : desktop;
}

void UrlLauncher::setInstance(UrlLauncher* launcher) { installed() = launcher; }
