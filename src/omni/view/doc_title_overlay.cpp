/*
 * Announces a document change in two scheduled steps: setSettings stores the new values and queues
 * trigger, which fades the pill in and starts the timer that fades it out. Each task sets its id
 * back to 0 when it runs, so a nonzero id marks a task still pending.
 */
#include "omni/view/doc_title_overlay.h"

#include "widgets/my_shadow.h"
#include "widgets/painted_texts.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

DocTitleOverlay::DocTitleOverlay(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setObjectName(QStringLiteral("doc.title"));
}

DocTitleOverlay::~DocTitleOverlay() {
    // Both tasks capture this, so a pending one must not outlive the widget.
    for (Scheduler::TaskId id : {timer_, soon_}) {
        if (id)
            Scheduler::instance().cancel(id);
    }
}

void DocTitleOverlay::setSettings(int position, int total, const QString& name) {
    total_ = total;
    // A changed total alone only repaints the counter; it neither prolongs the stay nor brings
    // back a hidden pill.
    if (recorded_ && position == position_ && name == name_) {
        update();
        return;
    }
    recorded_ = true;
    position_ = position;
    name_ = name;
    // After the next frame, once the viewer below has its place.
    if (soon_)
        Scheduler::instance().cancel(soon_);
    soon_ = Scheduler::instance().schedule(0, [this] {
        soon_ = 0;
        trigger();
    });
}

QString DocTitleOverlay::counterText() const { return DocTitlePill::counterText(position_, total_); }

void DocTitleOverlay::trigger() {
    if (timer_)
        Scheduler::instance().cancel(timer_);
    if (!fade_.isIn())
        fade_.go(true);
    timer_ = Scheduler::instance().schedule(kStayMs, [this] {
        timer_ = 0;
        fade_.go(false);
    });
}

QSizeF DocTitleOverlay::pillSize() const {
    return DocTitlePill::pillSize(counterText(), name_, std::min<double>(kMaxWidth, width()));
}

int DocTitleOverlay::heightHint() const {
    return static_cast<int>(std::ceil(pillSize().height())) + ShadowPainter::kFloatingRoom;
}

QRectF DocTitleOverlay::pillRect() const {
    const QSizeF size = pillSize();
    // Only the y offset depends on the fade: a pill 40 high at progress 0.5 sits at -(0.5 * 0.4 *
    // 40) = -8.
    return {QPointF((width() - size.width()) / 2, -(1 - progress()) * 0.4 * size.height()), size};
}

void DocTitleOverlay::paintEvent(QPaintEvent*) {
    PaintedTexts texts(this);
    const double shown = progress();
    if (shown <= 0 || name_.isEmpty())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(shown);
    DocTitlePill::paint(p, texts, pillRect(), counterText(), name_);
}
