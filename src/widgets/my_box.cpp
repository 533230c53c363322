/*
 * Lays out one child in a filled, optionally bordered box and paints that box. The constructor
 * settles the options against the theme once and keeps the results, so later painting uses the
 * colours of that moment. Both the painting and the child's mask start from boxRect, the widget
 * less its margin.
 */
#include "widgets/my_box.h"

#include "theme/app_style.h"
#include "theme/app_theme.h"
#include "theme/brand_color.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

MyBox::MyBox(QWidget* child, const MyBoxOptions& o, QMargins margin, QWidget* parent)
    : QWidget(parent),
      child_(child),
      margin_(margin),
      radius_(o.radius.value_or(MyConstant::constant().cardRadius)),
      color_(o.color.value_or(AppTheme::theme().cardColor)),
      circle_(o.shape == MyBoxShape::circle),
      clip_(o.clip) {
    // A border given without bordered is ignored.
    if (o.bordered)
        border_ = o.border.value_or(MyBorder{AppTheme::theme().dividerColor, 1});
    auto* layout = new QVBoxLayout(this);
    const int all = o.paddingAll.value_or(16);
    layout->setContentsMargins(margin + o.padding.value_or(QMargins(all, all, all, all)));
    layout->setSpacing(0);
    if (child_)
        layout->addWidget(child_);
    // The width asked for is the box's: 100 with margins of 4 fixes the widget at 108.
    if (o.width)
        setFixedWidth(*o.width + margin.left() + margin.right());
    if (o.height)
        setFixedHeight(*o.height + margin.top() + margin.bottom());
    setAttribute(Qt::WA_TranslucentBackground);
}

QRectF MyBox::boxRect() const { return QRectF(rect().marginsRemoved(margin_)); }

void MyBox::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!clip_ || !child_)
        return;
    QPainterPath shape;
    // A mask is in the child's own coordinates: with the box at (4, 4) and the child at (20, 20),
    // the box starts at (-16, -16).
    const QRectF box = boxRect().translated(-child_->geometry().topLeft());
    if (circle_)
        shape.addEllipse(box);
    else
        shape.addRoundedRect(box, radius_, radius_);
    child_->setMask(QRegion(shape.toFillPolygon().toPolygon()));
}

void MyBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintBelow(painter);
    const QRectF box = boxRect();
    painter.setBrush(argb(color_));
    if (border_) {
        painter.setPen(QPen(argb(border_->color), border_->width));
    } else {
        painter.setPen(Qt::NoPen);
    }
    // A border is drawn inside the box's edge.
    const double inset = border_ ? border_->width / 2 : 0;
    // The pen is centred on its path, so half its width comes off each side and off the radius: a
    // width of 2 turns radius 4 into 3, and qMax stops a wide border at 0.
    const QRectF shape = box.adjusted(inset, inset, -inset, -inset);
    if (circle_)
        painter.drawEllipse(shape);
    else
        painter.drawRoundedRect(shape, qMax(0.0, radius_ - inset), qMax(0.0, radius_ - inset));
}
