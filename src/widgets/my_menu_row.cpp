#include "widgets/my_menu_row.h"

#include "theme/brand_color.h"
#include "widgets/focus_ring.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

MyMenuRow::MyMenuRow(QWidget* leading, QWidget* label, QRgb background, QRgb splash, std::function<void()> onTap,
                     QWidget* parent)
    : QWidget(parent), background_(background), splash_(splash), onTap_(std::move(onTap)) {
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setObjectName(QStringLiteral("menuRow"));
    if (onTap_)
        keyControl(this, onTap_);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 15, 8, 15);
    layout->setSpacing(8);
    if (leading)
        layout->addWidget(leading, 0, Qt::AlignVCenter);
    // Both centred on the row's middle, the label filling the rest of its width.
    layout->addWidget(label, 1, Qt::AlignVCenter);
}

void MyMenuRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 4, 4);
    // The entry's background as a tint: filled solid, a disabled label (C_DISABLE on C_DISABLE)
    // or a selected icon (blue on blue) could not be read.
    painter.fillPath(path, argb(colorAlpha(background_, qAlpha(background_) * 20 / 255)));
    if (underMouse() || pressed_)
        painter.fillPath(path, argb(colorAlpha(splash_, 20)));
}

void MyMenuRow::mousePressEvent(QMouseEvent* event) {
    pressed_ = true;
    update();
    event->accept();
}

void MyMenuRow::mouseReleaseEvent(QMouseEvent* event) {
    const bool inside = pressed_ && rect().contains(event->position().toPoint());
    pressed_ = false;
    update();
    if (inside && onTap_)
        onTap_();
}
