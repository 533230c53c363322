/*
 * Turns drops, clicks and key presses on the empty workspace into events for the bloc that
 * OmniBloc::of returns, and does nothing when there is none. The box's geometry comes from area
 * alone: the hit tests, the cursor, the key control and the painting all use it, so they stay
 * aligned when the zone is resized.
 */
#include "omni/view/omni_drag.h"

#include "core/locale_service.h"
#include "omni/bloc/omni_bloc.h"
#include "omni/bloc/omni_events.h"
#include "platform/desktop/file_drop_filter.h"
#include "theme/app_theme.h"
#include "theme/brand_color.h"
#include "theme/text_style.h"
#include "widgets/focus_ring.h"
#include "widgets/painted_texts.h"

#include <QMouseEvent>
#include <QPainter>

namespace {

constexpr int kSide = 20;
constexpr int kBoxHeight = 200;
constexpr double kDashInset = 2;

}  // namespace

OmniDrag::OmniDrag(QWidget* parent) : QWidget(parent), box_(new QWidget(this)) {
    setObjectName(QStringLiteral("omni.drag"));
    // Without tracking, move events come only while a button is held, and the cursor would not
    // change on hover.
    setMouseTracking(true);
    new FileDropFilter(this, [this](QList<QUrl> urls) { dropUrls(urls); });
    // The zone itself takes the pointer and the drops; the box only the keys.
    box_->setObjectName(QStringLiteral("omni.drag.box"));
    box_->setAttribute(Qt::WA_TransparentForMouseEvents);
    keyControl(box_, [this] { upload(); });
}

void OmniDrag::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    box_->setGeometry(area());
}

void OmniDrag::upload() {
    if (OmniBloc* bloc = OmniBloc::of(this))
        bloc->add(sharedEvent<OnUploadEvent>());
}

void OmniDrag::dropUrls(const QList<QUrl>& urls) {
    std::vector<DroppedFile> files;
    // A local file becomes a plain path, such as /tmp/a.pdf, while another url keeps its scheme
    // and full text.
    for (const QUrl& url : urls)
        files.push_back({url.isLocalFile() ? url.toLocalFile() : url.toString()});
    // An empty drop sends no event, so an OnDragEvent from here carries at least one file.
    if (files.empty())
        return;
    if (OmniBloc* bloc = OmniBloc::of(this))
        bloc->add(std::make_shared<const OnDragEvent>(std::move(files)));
}

QRect OmniDrag::area() const {
    // The 200-high box grows by 2 above and below to make room for the dashes. In a zone of 640 by
    // 600 the result is x 20, y (600 - 200) / 2 - 2 = 198, width 600 and height 204.
    return {kSide, (height() - kBoxHeight) / 2 - static_cast<int>(kDashInset), width() - 2 * kSide,
            kBoxHeight + 2 * static_cast<int>(kDashInset)};
}

void OmniDrag::mouseMoveEvent(QMouseEvent* event) {
    if (area().contains(event->position().toPoint()))
        setCursor(Qt::DragCopyCursor);
    else
        unsetCursor();
}

void OmniDrag::mouseReleaseEvent(QMouseEvent* event) {
    // A release outside the box does not count as a click.
    if (event->button() == Qt::LeftButton && area().contains(event->position().toPoint()))
        upload();
}

void OmniDrag::paintEvent(QPaintEvent*) {
    PaintedTexts texts(this);
    const BrandColor& colors = BrandColor::instance();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), argb(colors.backdrop));
    const QRectF outline = QRectF(area()).adjusted(1, 1, -1, -1);  // the 2-pixel stroke inside the area
    const QRectF box = QRectF(area()).adjusted(kDashInset, kDashInset, -kDashInset, -kDashInset);
    p.fillRect(box, argb(colorAlpha(colors.lightSurface, 246)));
    QPen dash(argb(colors.dashedOutline), 2, Qt::CustomDashLine, Qt::FlatCap);
    dash.setDashPattern({2.5, 2.5});  // in stroke widths: 5 pixels on, 5 off
    p.setPen(dash);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(outline, 5, 5);
    TextRequest large;
    large.type = MyTextType::titleLarge;
    // The zone's surfaces are light in both themes: its text takes the light theme's ink.
    large.color = AppTheme::lightTheme().colorScheme.onBackground;
    const TextStyle title = MyTextStyle::resolve(large);
    p.setFont(title.font());
    p.setPen(title.qcolor());
    const QString text = LocaleService::instance().translate(QStringLiteral("body.drag.documents"));
    const QRectF line = box.adjusted(8, 0, -8, 0);
    // The text keeps 8 pixels free on each side, and a translation too long for the rest ends in
    // an ellipsis.
    texts.draw(p, line, Qt::AlignCenter, QFontMetricsF(title.font()).elidedText(text, Qt::ElideRight, line.width()));
}
