/*
 * Draws a side pane of three tabs and slides between their contents: a document list, the signing
 * fields and the page thumbnails. rebuild() is the entry point: it reads visibility from
 * LayoutPage, renews the titles, builds again the lists whose text key has changed, then places
 * everything and queues a scroll to the selected document. Switching tabs is separate: selectTab()
 * sets the target and starts an animation that moves two fractional positions, one for the
 * indicator line and one for the contents. placeContents() and paintEvent() turn those positions
 * into pixels. Commands in the titles leave as events sent to the OmniBloc.
 */
#include "omni/panels/right_pane/web_right.h"

#include "omni/bloc/layout_page.h"
#include "omni/bloc/omni_bloc.h"
#include "omni/bloc/omni_events.h"
#include "omni/panels/right_pane/field_rows.h"
#include "omni/panels/right_pane/tab_title.h"
#include "omni/panels/right_pane/tabs_component.h"
#include "omni/tour/tour_registry.h"
#include "omni/tour/web_tours.h"
#include "theme/brand_color.h"
#include "theme/brand_image.h"
#include "widgets/custom_tooltip.h"
#include "widgets/focus_ring.h"
#include "widgets/my_divider.h"
#include "widgets/my_icon.h"
#include "widgets/my_scroll_bar.h"

#include <QEasingCurve>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace {

// A QPointer, so it reads as null once the pane it holds is gone.
QPointer<WebRight>& active() {
    static QPointer<WebRight> pane;
    return pane;
}

// The stripe down the left edge. Tabs, contents and the hit test all start after it, so they must
// keep using the same value.
constexpr int kBorder = 2;
constexpr int kGap = 10;

// Rounds to the nearest pixel, halves away from zero: 2.5 gives 3 and -2.5 gives -3.
int px(double v) { return static_cast<int>(std::lround(v)); }

}  // namespace

WebRight::WebRight(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("web.right"));
    // The latest pane built takes the place of an earlier one.
    active() = this;
    const BrandColor& c = BrandColor::instance();
    const AbstractImage& images = BrandImage::instance();
    frame_ = new QWidget(this);
    frame_->setObjectName(QStringLiteral("web.right.frame"));
    const IconGlyph glyphs[kTabs] = {images.documents, images.signingFields, images.pictureAsPdf};
    const char* tooltips[kTabs] = {"title.omni.tab.documents.tooltip", "title.omni.tab.signing.tooltip",
                                   "title.omni.tab.thumb.tooltip"};
    for (int i = 0; i < kTabs; ++i) {
        icons_[i] = new MyIcon(glyphs[i], 24, c.neutral, frame_);
        icons_[i]->setObjectName(QStringLiteral("web.right.tab%1").arg(i));
        customTooltipNew(icons_[i], QLatin1String(tooltips[i]), c.primary, std::nullopt,
                         i == 1 ? std::optional<int>(300) : std::nullopt);
        const QString tourId = QLatin1String(i == 0   ? "web.doc.firstpage"
                                             : i == 1 ? "web.doc.fields"
                                                      : "web.doc.thumb");
        TourTarget::attach(icons_[i], tourId, WebTours::stepFor(tourId));
        keyControl(icons_[i], [this, i] { selectTab(i); });
    }
    strip_ = new QWidget(frame_);
    strip_->setObjectName(QStringLiteral("web.right.contents"));
    for (int i = 0; i < kTabs; ++i) {
        auto* content = new QWidget(strip_);
        contents_[i] = content;
        content->setObjectName(QStringLiteral("web.right.content%1").arg(i));
        columns_[i] = new QVBoxLayout(content);
        columns_[i]->setContentsMargins(0, 0, 0, 0);
        columns_[i]->setSpacing(0);
        // Divider and list go in first. buildTitles() later inserts the title at index 0, which
        // gives the order title, divider, list.
        dividers_[i] = new MyDivider(8, 1, c.divider, 4, content);
        scrolls_[i] = new QScrollArea(content);
        scrolls_[i]->setFrameShape(QFrame::NoFrame);
        scrolls_[i]->setWidgetResizable(true);
        scrolls_[i]->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        MyScrollBar::apply(scrolls_[i]);
        // Set on the area and its viewport alike, so the background behind a short list has the
        // surface colour too.
        QPalette white = scrolls_[i]->palette();
        white.setColor(QPalette::Window, argb(c.surface));
        scrolls_[i]->setPalette(white);
        scrolls_[i]->viewport()->setPalette(white);
        columns_[i]->addWidget(dividers_[i]);
        columns_[i]->addWidget(scrolls_[i], 1);
    }
    // Runs from 0 to 1 as a share of the way, not as a position. Going from tab 0 to tab 2, a
    // value of 0.5 puts the indicator at 1.0. The handler reads selected_ and the two start
    // positions on each step, so selectTab() must set them before it starts the animation.
    switch_ = new QVariantAnimation(this);
    switch_->setDuration(kSwitchMs);
    switch_->setStartValue(0.0);
    switch_->setEndValue(1.0);
    QEasingCurve ease(QEasingCurve::BezierSpline);
    ease.addCubicBezierSegment(QPointF(0.25, 0.1), QPointF(0.25, 1.0), QPointF(1.0, 1.0));
    switch_->setEasingCurve(ease);
    connect(switch_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const double t = value.toDouble();
        indicator_ = indicatorFrom_ + (selected_ - indicatorFrom_) * t;
        page_ = pageFrom_ + (selected_ - pageFrom_) * t;
        placeContents();
        update();
    });
    placeContents();
    frame_->hide();
}

WebRight::~WebRight() {
    // A newer pane may have registered itself since, and its entry must survive the end of this
    // one.
    if (active() == this)
        active() = nullptr;
}

WebRight* WebRight::activeWebRight() { return active(); }

bool WebRight::switching() const { return switch_->state() == QAbstractAnimation::Running; }

// An index out of range or already selected changes nothing. During a switch the new one sets out
// from where the indicator stands at that moment, so it doesn't jump.
void WebRight::selectTab(int index) {
    if (index < 0 || index >= kTabs || index == selected_)
        return;
    // start() does nothing on a running animation, so without this a second choice would carry on
    // from the old progress.
    switch_->stop();
    selected_ = index;
    indicatorFrom_ = indicator_;
    // Over more than one tab the contents pass no page between: they start from the neighbour.
    pageFrom_ = std::abs(index - page_) > 1 ? index + (page_ < index ? -1 : 1) : page_;
    // From tab 0 to tab 2 the contents start at page 1 and slide one width, while the indicator
    // crosses both tabs in the same time.
    switch_->start();
}

// Lays the contents side by side, shifted by the fractional page. With page_ at 0.25 and a strip
// 200 wide, content 0 sits at -50, content 1 at 150, and content 2 is hidden. It depends on the
// strip's width, so it has to run again after a resize.
void WebRight::placeContents() {
    const int w = strip_->width();
    for (int i = 0; i < kTabs; ++i) {
        const double offset = i - page_;
        contents_[i]->setGeometry(px(offset * w), 0, w, strip_->height());
        // Strictly less than 1: at rest on a tab its neighbours are exactly 1 away and stay
        // hidden.
        contents_[i]->setVisible(std::abs(offset) < 1);
    }
}

void WebRight::buildTitles() {
    const BrandColor& c = BrandColor::instance();
    OmniBloc* bloc = OmniBloc::of(this);
    const OmniServices& services = OmniBloc::servicesOf(this);
    const bool toSave = bloc && bloc->services().isToSave();
    // The title actions outlive this call, so they hold a guarded pointer and look the bloc up
    // when tapped; with either gone, the event is dropped.
    QPointer<WebRight> self(this);
    auto send = [self](DashEventPtr event) {
        if (OmniBloc* b = self ? OmniBloc::of(self) : nullptr)
            b->add(std::move(event));
    };
    // The tap handler keeps this count as it was when the title was built; the next rebuild()
    // brings in a fresh one.
    const int signing = services.signingFieldCount();
    // The document count shown is one less than activeDocuments(), in step with rebuild(), which
    // treats a count of 1 or less as empty. While toSave holds, the remove command turns neutral,
    // gets another tooltip and sends nothing.
    QWidget* rows[kTabs] = {
        tabTitle(QStringLiteral("title.documents.empty"), QStringLiteral("title.documents"),
                 QStringLiteral("title.omni.tab.documents.lbl.tooltip"),
                 toSave ? QStringLiteral("title.omni.tab.documents.cmd.disable.tooltip")
                        : QStringLiteral("title.omni.tab.documents.cmd.tooltip"),
                 services.activeDocuments() - 1, BrandImage::instance().remove, toSave ? c.neutral : c.danger,
                 [send, toSave] {
                     if (!toSave)
                         send(sharedEvent<OnDeleteDocumentsEvent>());
                 }),
        tabTitle(QStringLiteral("title.signing.fields.empty"), QStringLiteral("title.signing.fields"),
                 QStringLiteral("title.omni.tab.signing.lbl.tooltip"),
                 QStringLiteral("title.omni.tab.signing.cmd.tooltip"), signing + services.signedFieldCount(),
                 BrandImage::instance().remove, signing > 0 ? c.danger : c.neutral,
                 [send, signing] {
                     if (signing > 0)
                         send(std::make_shared<const OnFieldRemoveAllEvent>());
                 }),
        tabTitle(QString(), QStringLiteral("title.thumbnails"), QStringLiteral("title.omni.tab.thumb.lbl.tooltip"),
                 QStringLiteral("title.omni.tab.thumb.cmd.tooltip"), -1, IconGlyph{}, std::nullopt, {}),
    };
    for (int i = 0; i < kTabs; ++i) {
        // Null on the first pass. Later the old title is hidden at once but deleted from the event
        // loop, since a tap on that very title may still be on the call stack.
        if (titles_[i]) {
            columns_[i]->removeWidget(titles_[i]);
            titles_[i]->hide();
            titles_[i]->deleteLater();
        }
        titles_[i] = rows[i];
        rows[i]->setParent(tabContent(i));
        if (QWidget* command = i == 0 ? rows[i]->findChild<QWidget*>(QStringLiteral("tab.title.command")) : nullptr)
            TourTarget::attach(command, QStringLiteral("web.docs.del"),
                               WebTours::stepFor(QStringLiteral("web.docs.del")));
        rows[i]->setContentsMargins(8, 0, 8, 0);
        columns_[i]->insertWidget(0, rows[i]);
    }
    const QRgb firstDivider = LayoutPage::instance().portrait ? c.divider : c.slate;
    // Swapped only when the colour differs, so rebuilds without a change of orientation keep the
    // same widget.
    if (dividers_[0]->color() != firstDivider) {
        auto* replaced = new MyDivider(8, 1, firstDivider, 4, tabContent(0));
        // The layout hands back the old divider's item: it is ours to delete.
        delete columns_[0]->replaceWidget(dividers_[0], replaced);
        dividers_[0]->deleteLater();
        dividers_[0] = replaced;
    }
}

// While hidden it stops early and leaves lists and keys alone, so on the next showing only lists
// whose key has changed in the meantime are built again.
void WebRight::rebuild() {
    const LayoutPage& layout = LayoutPage::instance();
    visible_ = layout.rightVisible;
    frame_->setVisible(visible_);
    if (!visible_)
        return;
    const BrandColor& c = BrandColor::instance();
    const bool empty = OmniBloc::servicesOf(this).activeDocuments() <= 1;
    for (MyIcon* icon : icons_)
        icon->setColor(empty ? c.neutral : c.accent);
    buildTitles();
    omni::TabsComponent& tabs = omni::TabsComponent::instance();
    const OmniServices& services = OmniBloc::servicesOf(this);
    const QString keys[kTabs] = {omni::TabsComponent::primePagineKey(services),
                                 omni::TabsComponent::signingFieldsKey(services),
                                 omni::TabsComponent::thumbnailsKey(services)};
    for (int i = 0; i < kTabs; ++i) {
        // A kept list also keeps its scroll position; only the selection marks of its rows are
        // refreshed. The null check forces the first build whatever the key.
        if (lists_[i] && keys[i] == keys_[i]) {
            for (FieldRowFrame* row : lists_[i]->findChildren<FieldRowFrame*>())
                row->showSelection();
            continue;
        }
        keys_[i] = keys[i];
        QWidget* viewport = scrolls_[i]->viewport();
        QWidget* built = i == 0   ? tabs.buildPrimePagine(viewport)
                         : i == 1 ? tabs.buildSigningFields(viewport)
                                  : tabs.buildThumbnailDocs(viewport);
        built->setAutoFillBackground(false);
        scrolls_[i]->setWidget(built);  // deletes the list it replaces
        lists_[i] = built;
    }
    place();
    // Once the new list is laid out.
    QMetaObject::invokeMethod(
        this,
        [self = QPointer<WebRight>(this)] {
            if (self)
                self->showSelectedDocument();
        },
        Qt::QueuedConnection);
}

// Scrolls once per newly selected document. A rebuild with the same selection returns early and
// doesn't undo the user's own scrolling. If no entry matches, the key isn't stored, so the next
// rebuild tries again.
void WebRight::showSelectedDocument() {
    const QString key = OmniBloc::servicesOf(this).selectedDocKey();
    if (!visible_ || !lists_[0] || key == shownDocument_)
        return;
    for (QWidget* entry : lists_[0]->findChildren<QWidget*>(QStringLiteral("document.entry"))) {
        if (entry->property("docKey").toString() != key)
            continue;
        // Entry positions are read just below, so pending layout work has to be done first.
        if (QLayout* layout = lists_[0]->layout())
            layout->activate();
        // Up or down only: the list never moves sideways.
        QScrollBar* bar = scrolls_[0]->verticalScrollBar();
        // Measured within the list, so it compares directly with the bar's value. With the bar at
        // 100 and a viewport 400 high, an entry at 450 that is 200 high ends at 650, beyond 500,
        // and the bar moves to 250. An entry already in full view moves nothing.
        const int top = entry->mapTo(lists_[0], QPoint()).y();
        const int height = scrolls_[0]->viewport()->height();
        if (top < bar->value())
            bar->setValue(top);
        else if (top + entry->height() > bar->value() + height)
            bar->setValue(top + entry->height() - height);
        shownDocument_ = key;
        return;
    }
}

// Sizes come from LayoutPage, not from the widget's own size. A frame 302 wide gives tabs of 100,
// with icons at 40, 140 and 240. The lower bounds of 0 keep a very small layout from producing
// negative sizes.
void WebRight::place() {
    const LayoutPage& layout = LayoutPage::instance();
    const int w = px(layout.rightWidth);
    const int h = px(layout.rightHeight);
    frame_->setGeometry(0, 0, std::max(0, w - px(layout.insetRight)), h);
    const int tabWidth = std::max(0, (frame_->width() - kBorder) / kTabs);
    for (int i = 0; i < kTabs; ++i)
        icons_[i]->setGeometry(kBorder + i * tabWidth + (tabWidth - 24) / 2, (kTabHeight - 24) / 2, 24, 24);
    strip_->setGeometry(kBorder, kTabHeight + kGap, std::max(0, frame_->width() - kBorder), std::max(0, h - 60));
    placeContents();
}

void WebRight::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A hidden pane can skip this because rebuild() places everything when it shows again.
    if (visible_)
        place();
}

// Takes the press on the tab bar so that it doesn't pass on to the parent. The tab itself is
// chosen on release, by where the pointer is then.
void WebRight::mousePressEvent(QMouseEvent* event) {
    if (visible_ && event->button() == Qt::LeftButton && event->position().y() < kTabHeight)
        return event->accept();
    QWidget::mousePressEvent(event);
}

void WebRight::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (!visible_ || event->button() != Qt::LeftButton || at.y() >= kTabHeight)
        return QWidget::mouseReleaseEvent(event);
    // At least 1, as it is a divisor and a very narrow frame would give 0. The clamp covers pixels
    // left over by the integer division: in a frame 304 wide, x = 303 gives 3, which becomes tab
    // 2.
    const int tabWidth = std::max(1, (frame_->width() - kBorder) / kTabs);
    selectTab(std::clamp((at.x() - kBorder) / tabWidth, 0, kTabs - 1));
}

// Order matters: the fill covers the shadow inside the box, and the indicator goes over the
// neutral line below the tabs. With indicator_ at 1.5 and tabs 100 wide it starts at x = 152,
// halfway between the last two tabs.
void WebRight::paintEvent(QPaintEvent*) {
    if (!visible_)
        return;
    const BrandColor& c = BrandColor::instance();
    QPainter p(this);
    const QRect box = frame_->geometry();
    const MyShadow flat = shadow();
    ShadowPainter::paint(p, box, 0, false, flat, flat.paintColor());
    p.fillRect(box, argb(c.surface));
    p.fillRect(QRect(box.left(), box.top(), kBorder, box.height()), argb(c.neutral));
    const int tabWidth = std::max(0, (box.width() - kBorder) / kTabs);
    p.fillRect(QRect(kBorder, kTabHeight - 2, box.width() - kBorder, 2), argb(c.neutral));
    p.fillRect(QRect(kBorder + px(indicator_ * tabWidth), kTabHeight - 2, tabWidth, 2), argb(c.primary));
}
