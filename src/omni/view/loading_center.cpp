/*
 * Builds the waiting screen from two parts: child widgets for the ring and the sliding bar, and
 * text that LoadingCenter paints itself. rebuild reads the counter and the name from the services
 * and creates the children once per loading period; a non-null content_ marks that period as
 * running. place and paintEvent each compute the same centred column, so a change to its offsets
 * has to be made in both.
 */
#include "omni/view/loading_center.h"

#include "omni/bloc/omni_bloc.h"
#include "theme/brand_color.h"
#include "theme/text_style.h"
#include "widgets/painted_texts.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <cmath>

namespace {
constexpr int kFrameMs = 16;
// The name box: two lines of size 14 at a line height of 1.3.
constexpr double kNameSize = 14;
constexpr double kLineHeight = 1.3;

}  // namespace

QlHtmlProgressBar::QlHtmlProgressBar(double barWidth, double barHeight, QWidget* parent)
    : QWidget(parent), width_(barWidth), height_(barHeight), start_(Clock::instance().nowMs()) {
    setFixedSize(static_cast<int>(width_), static_cast<int>(height_));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    ticks_ = Scheduler::instance().repeat(kFrameMs, [this] { update(); });
}

// The repeating task captures this and would otherwise call update on a destroyed widget.
QlHtmlProgressBar::~QlHtmlProgressBar() { Scheduler::instance().cancel(ticks_); }

const QEasingCurve& QlHtmlProgressBar::curve() {
    static const QEasingCurve c = [] {
        QEasingCurve e(QEasingCurve::BezierSpline);
        e.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
        return e;
    }();
    return c;
}

double QlHtmlProgressBar::value() const {
    const qint64 elapsed = Clock::instance().nowMs() - start_;
    // The remainder wraps the elapsed time into one period: 3,500 ms after the start gives 700 /
    // 1,400 = 0.5.
    return static_cast<double>(elapsed % kPeriodMs) / kPeriodMs;
}

double QlHtmlProgressBar::segmentLeft(double v) const {
    // The segment starts and ends just outside the bar, so its jump back at the end of a period is
    // not seen. With a 200-wide bar the left edge runs from -80 to 200, and at 0.5, where the
    // curve also gives 0.5, it is -80 + 0.5 * 280 = 60.
    return -kSegment + curve().valueForProgress(v) * (kSegment + width_);
}

void QlHtmlProgressBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 2, 2);
    p.setClipPath(clip);
    const BrandColor& c = BrandColor::instance();
    p.fillRect(rect(), argb(c.loadingTrack));
    const double left = segmentLeft(value());
    QLinearGradient gradient(left, 0, left + kSegment, 0);
    gradient.setColorAt(0, argb(c.loadingGreen));
    gradient.setColorAt(1, argb(c.loadingBlue));
    p.fillRect(QRectF(left, 0, kSegment, height_), gradient);
}

LoadingCenter::LoadingCenter(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("web.loading"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QString LoadingCenter::counterText(int a, int b, int selectedIndex) {
    // The placeholder is in b, hence b - 1 as the total: a = 2 and b = 5 give "2 / 4". With b
    // below 2 or equal to a + 1 the selected index stands alone.
    if (b >= 2 && b != a + 1)
        return QString::number(a) + QStringLiteral(" / ") + QString::number(b - 1);
    return QString::number(selectedIndex);
}

void LoadingCenter::rebuild(bool loading) {
    setAttribute(Qt::WA_TransparentForMouseEvents, !loading);
    if (!loading) {
        // The loading period ended: the next one starts both animations anew.
        delete content_;
        // The ring and the bar are children of content_ and were deleted with it, so their
        // pointers are cleared too.
        content_ = nullptr;
        ring_ = nullptr;
        bar_ = nullptr;
        update();
        return;
    }
    const OmniServices& services = OmniBloc::servicesOf(this);
    const int selected = services.selectedIndex();
    const auto doc = services.documentAt(selected);
    // A missing or removed document leaves the name empty, and paintEvent then stops after the
    // counter.
    name_ = doc && !doc->isRemoved ? doc->fileName : QString();
    counter_ = counterText(services.renderedDocuments(), services.activeDocuments(), selected);
    // Loading states follow each other every poll: the ring and the bar keep running through them.
    if (!content_) {
        content_ = new QWidget(this);
        ring_ = new QlHtmlRing(70, 5, content_);
        bar_ = new QlHtmlProgressBar(200, 2, content_);
        // A child added to a parent already on screen stays hidden until it is shown.
        content_->show();
    }
    place();
    update();
}

void LoadingCenter::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

// 2 * 1.3 * 14 = 36.4, rounded up to 37.
int LoadingCenter::nameHeight() const { return static_cast<int>(std::ceil(2 * kLineHeight * kNameSize)); }

void LoadingCenter::place() {
    if (!content_)
        return;
    content_->setGeometry(rect());
    // From the top: a square of 100 for the ring, a gap of 24, the bar's 2, a gap of 16 and the
    // name's 37, together 179. In a view 579 high the column starts at 200.
    const int column = 100 + 24 + 2 + 16 + nameHeight();
    const int top = (height() - column) / 2;
    const int cx = width() / 2;
    ring_->move(cx - 35, top + 15);
    bar_->move(cx - 100, top + 100 + 24);
}

void LoadingCenter::paintEvent(QPaintEvent*) {
    PaintedTexts texts(this);
    if (!content_)
        return;
    const BrandColor& colors = BrandColor::instance();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), argb(colors.backdrop));
    const int column = 100 + 24 + 2 + 16 + nameHeight();
    const int top = (height() - column) / 2;
    const int cx = width() / 2;
    TextRequest large;
    large.type = MyTextType::labelLarge;
    large.color = colors.ink;  // the backdrop stays light in either theme: white would not read on it
    const TextStyle counter = MyTextStyle::resolve(large);
    p.setFont(counter.font());
    p.setPen(counter.qcolor());
    texts.draw(p, QRect(cx - 50, top, 100, 100), Qt::AlignCenter, counter_);
    if (name_.isEmpty())
        return;
    const TextStyle name = MyTextStyle::fontStyle(colors.primary, kNameSize, 500);
    p.setFont(name.font());
    p.setPen(name.qcolor());
    const QRectF box(12, top + 100 + 24 + 2 + 16, width() - 24, nameHeight());
    const QFontMetricsF fm(name.font());
    // Centred, at most two lines of 1.3 times the size, the second cut with an ellipsis.
    QTextLayout layout(name_, name.font());
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The line has no text length until it is given a width, so this comes before textLength
        // is read.
        line.setLineWidth(box.width());
        if (lines.size() == 1) {
            // The second line takes the whole rest of the name, not just its own share, so that
            // elidedText sees the overflow and can cut it.
            lines.append(fm.elidedText(name_.mid(line.textStart()), Qt::ElideRight, box.width()));
            break;
        }
        lines.append(name_.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    const double lineHeight = kLineHeight * kNameSize;
    // A short name fills only the upper of the two line slots; the column keeps its height either
    // way.
    for (int i = 0; i < lines.size(); ++i)
        texts.draw(p, QRectF(box.left(), box.top() + i * lineHeight, box.width(), lineHeight), Qt::AlignCenter,
                   lines[i]);
}
