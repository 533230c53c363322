/*
 * Shows one timed message bar per window. The window itself holds the pointer to its bar in a
 * dynamic property: show() dismisses the bar found there and stores the new one, and current()
 * reads it back. The close icon, the timer and a replacing show() all end in dismiss(), which
 * frees the property at once and the widget later.
 */
#include "widgets/snack_bar.h"

#include "theme/brand_color.h"
#include "theme/brand_image.h"
#include "widgets/my_icon.h"
#include "widgets/my_text.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <functional>

namespace {

constexpr const char* kProperty = "quillora.snackBar";
constexpr int kBottomMargin = 24;
constexpr int kCloseSize = 20;

// A close icon that dismisses its bar.
class CloseIcon final : public MyIcon {
public:
    CloseIcon(std::function<void()> onTap, QWidget* parent)
        : MyIcon(BrandImage::instance().close, kCloseSize, BrandColor::instance().surface, parent),
          onTap_(std::move(onTap)) {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // A press that is dragged off the icon before release does not close the bar.
        if (rect().contains(event->position().toPoint()))
            onTap_();
    }

private:
    std::function<void()> onTap_;
};

}  // namespace

SnackBar* SnackBar::show(QWidget* anchor, const QString& text, Options options) {
    QWidget* window = anchor->window();
    // The old bar must give up the property before the new one is stored in it.
    if (SnackBar* shown = current(window))
        shown->dismiss();
    auto* bar = new SnackBar(window, text, options);
    window->setProperty(kProperty, QVariant::fromValue(static_cast<QObject*>(bar)));
    // Qualified because the static show() hides QWidget's own.
    bar->QWidget::show();
    bar->raise();
    return bar;
}

SnackBar* SnackBar::current(const QWidget* anchor) {
    const QWidget* window = anchor->window();
    return qobject_cast<SnackBar*>(window->property(kProperty).value<QObject*>());
}

SnackBar::SnackBar(QWidget* window, const QString& text, const Options& options)
    : QWidget(window),
      background_(options.background.value_or(BrandColor::instance().danger)),
      durationMs_(options.durationMs),
      width_(options.width) {
    setObjectName(QStringLiteral("snackBar"));
    MyText::Options o;
    o.type = MyTextType::bodyMedium;
    o.color = BrandColor::instance().surface;
    o.textAlign = Qt::AlignCenter;
    text_ = new MyText(text, o, this);
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(8);
    layout->addWidget(text_, 1);
    if (options.closeIcon) {
        layout->setContentsMargins(16, 14, 12, 14);
        layout->addWidget(new CloseIcon([this] { dismiss(); }, this), 0, Qt::AlignVCenter);
    } else {
        layout->setContentsMargins(16, 14, 16, 14);
    }
    // The bar is placed by hand, in no layout of the window, so it has to watch for resizes
    // itself.
    window->installEventFilter(this);
    place();
    QPointer<SnackBar> self(this);
    timer_ = Scheduler::instance().schedule(durationMs_, [self] {
        if (self) {
            // The task has run, so the destructor must not cancel its id.
            self->timer_ = 0;
            self->dismiss();
        }
    });
}

SnackBar::~SnackBar() {
    if (timer_)
        Scheduler::instance().cancel(timer_);
}

QString SnackBar::text() const { return text_->text(); }

void SnackBar::dismiss() {
    // Clears the property only while it still names this bar, so a late dismissal leaves a newer
    // bar registered.
    if (QWidget* window = parentWidget(); window && current(window) == this)
        window->setProperty(kProperty, QVariant());
    hide();
    // Deletion waits for the event loop, as the call may come from the mouse handler of the close
    // icon, a child of this bar.
    deleteLater();
}

void SnackBar::place() {
    const QWidget* window = parentWidget();
    const int w = qMin(width_, window->width());
    // In a window of 1000 by 700, a bar 400 wide with a one-line text of less than 48 sits at x
    // 300, y 700 - 24 - 48 = 628.
    const int h = qMax(48, layout()->totalHeightForWidth(w));
    setGeometry((window->width() - w) / 2, window->height() - kBottomMargin - h, w, h);
}

bool SnackBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

void SnackBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 4, 4);
    painter.fillPath(path, argb(background_));
}
