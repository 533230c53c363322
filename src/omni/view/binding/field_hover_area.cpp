/*
 * Paints the small buttons laid over a field control and turns mouse events into two callbacks.
 * Hovering is reported through onHover, while the owner sets shown, which decides whether the
 * remove and appearance kinds draw; verify and extract draw regardless of it, and tap draws
 * nothing. A left press followed by a release inside the area ends in onTapUp.
 */
#include "omni/view/binding/field_hover_area.h"

#include "theme/brand_color.h"
#include "theme/theme_roles.h"
#include "widgets/painted_texts.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

using field_colors::kDarkRed;
using field_colors::kLevelGreen;

namespace {

void drawBin(QPainter& p, const QRectF& r, const QColor& color) {
    const double w = r.width() * 0.45, h = r.height() * 0.5;
    // The body sits 2 px below the centre to leave room for the lid and handle drawn 3 and 6 px
    // above it. In a 40 by 40 area it is 18 by 20 and starts at (11, 12).
    const QRectF body(r.center().x() - w / 2, r.center().y() - h / 2 + 2, w, h);
    p.setPen(QPen(color, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(body, 2, 2);
    p.drawLine(QPointF(body.left() - 3, body.top() - 3), QPointF(body.right() + 3, body.top() - 3));
    p.drawLine(QPointF(body.center().x() - 3, body.top() - 6), QPointF(body.center().x() + 3, body.top() - 6));
    p.drawLine(QPointF(body.center().x(), body.top() + 3), QPointF(body.center().x(), body.bottom() - 3));
}

void drawCirclingArrows(QPainter& p, const QRectF& r, const QColor& color) {
    const QRectF ring = r.adjusted(7, 7, -7, -7);
    p.setPen(QPen(color, 2.5, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // drawArc counts in sixteenths of a degree, counter-clockwise from three o'clock: two arcs of
    // 140 degrees start at 20 and 200, leaving gaps of 40 between them.
    p.drawArc(ring, 20 * 16, 140 * 16);
    p.drawArc(ring, 200 * 16, 140 * 16);
    // The cosine of 160 degrees is negative, so the subtraction lands on the right, at the 20
    // degree start of the first arc. The second dot is its mirror image through the centre, at 200
    // degrees.
    const QPointF a(ring.center().x() - ring.width() / 2 * std::cos(qDegreesToRadians(160.0)),
                    ring.center().y() - ring.height() / 2 * std::sin(qDegreesToRadians(160.0)));
    p.setBrush(color);
    p.drawEllipse(a, 2, 2);
    p.drawEllipse(QPointF(2 * ring.center().x() - a.x(), 2 * ring.center().y() - a.y()), 2, 2);
}

void drawVerify(QPainter& p, const QRectF& r, const QColor& color) {
    const QRectF shield = r.adjusted(6, 4, -6, -4);
    QPainterPath path;
    path.moveTo(shield.center().x(), shield.top());
    path.lineTo(shield.right(), shield.top() + shield.height() * 0.2);
    path.quadTo(shield.right(), shield.bottom() - 2, shield.center().x(), shield.bottom());
    path.quadTo(shield.left(), shield.bottom() - 2, shield.left(), shield.top() + shield.height() * 0.2);
    path.closeSubpath();
    p.setPen(QPen(color, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.drawPolyline(QPolygonF({QPointF(shield.left() + 4, shield.center().y()),
                              QPointF(shield.center().x() - 1, shield.bottom() - 6),
                              QPointF(shield.right() - 3, shield.top() + 5)}));
}

void drawFile(QPainter& p, const QRectF& r, const QColor& color) {
    const QRectF page = r.adjusted(7, 4, -7, -4);
    QPainterPath path;
    path.moveTo(page.topLeft());
    path.lineTo(page.right() - 5, page.top());
    path.lineTo(page.right(), page.top() + 5);
    path.lineTo(page.bottomRight());
    path.lineTo(page.bottomLeft());
    path.closeSubpath();
    p.setPen(QPen(color, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

}  // namespace

FieldHoverArea::FieldHoverArea(Kind k, QWidget* parent) : QWidget(parent), kind(k) {
    // Makes Qt repaint the widget when the pointer enters or leaves.
    setAttribute(Qt::WA_Hover);
    if (kind == Kind::tap || kind == Kind::verify || kind == Kind::extract)
        setCursor(Qt::PointingHandCursor);
}

void FieldHoverArea::paintEvent(QPaintEvent*) {
    PaintedTexts texts(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    switch (kind) {
        case Kind::remove:
            if (shown) {
                // The alpha 0x66 is 40 percent, so the field stays visible under the grey.
                p.fillRect(r, QColor::fromRgba(0x66BDBDBD));
                drawBin(p, r, Qt::red);
            }
            break;
        case Kind::appearance:
            if (shown)
                drawCirclingArrows(p, r, kDarkRed);
            break;
        case Kind::verify:
            drawVerify(p, r, kLevelGreen);
            // A count of zero leaves the shield without a dot.
            if (badge > 0) {
                const QRectF dot(r.right() - 13, r.top(), 13, 13);
                // A red deep enough for such small figures, the control's own dark red.
                const QRgb red = kDarkRed.rgba();
                p.setPen(Qt::NoPen);
                p.setBrush(argb(red));
                p.drawEllipse(dot);
                QFont f = font();
                f.setPixelSize(9);
                p.setFont(f);
                p.setPen(argb(ThemeRoles::textOn(red)));
                texts.draw(p, dot, Qt::AlignCenter, QString::number(badge));
            }
            break;
        case Kind::extract:
            drawFile(p, r, kLevelGreen);
            break;
        case Kind::tap:
            break;
    }
}

void FieldHoverArea::enterEvent(QEnterEvent*) {
    if (onHover)
        onHover(true);
}

void FieldHoverArea::leaveEvent(QEvent*) {
    if (onHover)
        onHover(false);
}

void FieldHoverArea::mousePressEvent(QMouseEvent* event) {
    // Any button is accepted, so the press does not travel on to the parent, but only the left one
    // arms a tap.
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void FieldHoverArea::mouseReleaseEvent(QMouseEvent* event) {
    // Letting go outside the area cancels the tap. The pressed state is cleared before the
    // callback, which runs last.
    const bool tapped = pressed_ && rect().contains(event->position().toPoint());
    pressed_ = false;
    event->accept();
    if (tapped && onTapUp)
        onTapUp();
}
