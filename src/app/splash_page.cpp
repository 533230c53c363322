#include "app/splash_page.h"

#include "platform/desktop/native_splash.h"
#include "theme/brand_image.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QVBoxLayout>

SplashPage::SplashPage(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);

    auto* layout = new QVBoxLayout(this);
    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("splashPicture"));
    // Drawn sharp on high-density screens: rendered in device pixels.
    picture->setPixmap(AbstractImage::picture(BrandImage::instance().splashLogo, kPictureWidth, devicePixelRatioF()));
    picture->setAlignment(Qt::AlignCenter);
    layout->addWidget(picture, 0, Qt::AlignCenter);
}

void SplashPage::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (!firstFrame_)
        return;
    firstFrame_ = false;
    // After this frame is on screen, not while it is being drawn.
    QTimer::singleShot(0, [] { NativeSplash::remove(); });
}
