#include "platform/desktop/native_splash.h"

#include "theme/brand_image.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QSplashScreen>

namespace {

// The launcher shows the splash and the program module takes it away: each has its own copy of
// this code, so the splash is found among the windows rather than kept in a variable.
const auto kName = QStringLiteral("quilloraSplash");

QSplashScreen* shownSplash() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* screen = qobject_cast<QSplashScreen*>(window);
        if (screen && screen->objectName() == kName && !screen->isHidden())
            return screen;
    }
    return nullptr;
}

}  // namespace

void NativeSplash::preserve() {
    if (shownSplash())
        return;
    const QPixmap picture = AbstractImage::picture(BrandImage::instance().splashLogo, 360);
    QPixmap canvas(picture.width() + 80, picture.height() + 80);
    canvas.fill(Qt::white);
    {
        QPainter p(&canvas);
        p.drawPixmap(40, 40, picture);
    }
    auto* screen = new QSplashScreen(canvas);
    screen->setObjectName(kName);
    screen->setAttribute(Qt::WA_DeleteOnClose);
    screen->show();
}

void NativeSplash::remove() {
    if (QSplashScreen* screen = shownSplash())
        screen->close();
}

bool NativeSplash::isShown() { return shownSplash() != nullptr; }
