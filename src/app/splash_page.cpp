#include "app/splash_page.h"

#include "platform/desktop/native_splash.h"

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
    const QPixmap image(QString::fromLatin1(NativeSplash::kImage));
    // Drawn sharp on high-density screens: scaled in device pixels.
    const qreal ratio = devicePixelRatioF();
    QPixmap scaled = image.scaledToWidth(qRound(kPictureWidth * ratio), Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(ratio);
    picture->setPixmap(scaled);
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
