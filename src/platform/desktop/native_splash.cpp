#include "platform/desktop/native_splash.h"

#include "theme/brand_image.h"

#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QSplashScreen>

namespace {
QPointer<QSplashScreen>& splash() {
    static QPointer<QSplashScreen> screen;
    return screen;
}
}  // namespace

void NativeSplash::preserve() {
    if (splash())
        return;
    const QPixmap picture = AbstractImage::picture(BrandImage::instance().splashLogo, 360);
    QPixmap canvas(picture.width() + 80, picture.height() + 80);
    canvas.fill(Qt::white);
    {
        QPainter p(&canvas);
        p.drawPixmap(40, 40, picture);
    }
    auto* screen = new QSplashScreen(canvas);
    screen->setAttribute(Qt::WA_DeleteOnClose);
    screen->show();
    splash() = screen;
}

void NativeSplash::remove() {
    if (QSplashScreen* screen = splash())
        screen->close();
    splash() = nullptr;
}

bool NativeSplash::isShown() { return !splash().isNull(); }
