/*
 * Builds the dashboard page: a bar on top and a scrolling body of upload cards chosen by the key
 * in SignerSettings. The page owns the DashBloc and registers it, so that a card's drop area can
 * find it and add tap or drop events. State changes come back through two followers, one
 * refreshing the bar's text, the other rebuilding the cards. The window's width picks the layout:
 * when it crosses kNarrowBelow, the page replaces the bar and has the body rebuild from the same
 * width.
 */
#include "dash/view/dash_page.h"

#include "core/logger.h"
#include "core/models/signer_settings.h"
#include "dash/bloc/dash_bloc.h"
#include "dash/view/dash_top.h"
#include "dash/view/menu_views.h"
#include "platform/bloc/state_follower.h"
#include "theme/app_style.h"
#include "theme/app_theme.h"
#include "theme/brand_color.h"
#include "theme/theme_roles.h"
#include "widgets/my_button.h"
#include "widgets/my_container.h"
#include "widgets/my_flex.h"
#include "widgets/my_icon.h"
#include "widgets/my_scroll_bar.h"
#include "widgets/my_shadow.h"
#include "widgets/my_spacing.h"
#include "widgets/my_text.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

constexpr QRgb kCardIcon = 0xFF198754;
constexpr int kGridSpacing = 24;
constexpr int kRightMargin = 10;

const Logger& bodyLogger() {
    static const Logger l = Logger::padded(QStringLiteral("DashBody"), 15);
    return l;
}

// The part of a card that takes taps and drops.
class DropArea final : public QWidget {
public:
    DropArea(DashUploadCardType type, QWidget* parent) : QWidget(parent), type_(type) {
        setAcceptDrops(true);
        setCursor(Qt::DragCopyCursor);
        setObjectName(QStringLiteral("cardArea"));
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Qt sends the release to the widget that took the press, even when the pointer has left
        // it; dragging off before letting go therefore cancels the tap.
        if (!rect().contains(event->position().toPoint()))
            return;
        if (DashBloc* bloc = DashBloc::of(this))
            bloc->add(std::make_shared<const DashUploadEvent>(type_));
    }
    void dragEnterEvent(QDragEnterEvent* event) override {
        // A drag not accepted here gets no drop event, so plain text without URLs does not reach
        // dropEvent.
        if (event->mimeData()->hasUrls())
            event->acceptProposedAction();
    }
    void dropEvent(QDropEvent* event) override {
        // A local file is passed as its path, other URLs as their full text, so whoever handles
        // DashDropEvent can get both forms in one list.
        QStringList files;
        for (const QUrl& url : event->mimeData()->urls())
            files << (url.isLocalFile() ? url.toLocalFile() : url.toString());
        event->acceptProposedAction();
        if (DashBloc* bloc = DashBloc::of(this))
            bloc->add(std::make_shared<const DashDropEvent>(type_, files));
    }

private:
    DashUploadCardType type_;
};

}  // namespace

UploadCard::UploadCard(DashUploadCard card, QWidget* parent) : QWidget(parent), card_(std::move(card)) {
    setObjectName(QStringLiteral("uploadCard"));
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(6);
    column->addStretch(1);
    const QRgb iconColor = card_.type == DashUploadCardType::send ? BrandColor::instance().neutral : kCardIcon;
    column->addWidget(new MyIcon(menuGlyph(card_._icon), 44, iconColor), 0, Qt::AlignHCenter);
    area_ = new DropArea(card_.type, inner);
    auto* texts = new QVBoxLayout(area_);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(4);
    MyText::Options title;
    title.type = MyTextType::titleMedium;
    title.maxLines = 1;
    title.textAlign = Qt::AlignCenter;
    texts->addWidget(new MyText(card_._title, title));
    MyText::Options sub;
    sub.type = MyTextType::bodySmall;
    sub.textAlign = Qt::AlignCenter;
    texts->addWidget(new MyText(card_._subTitle, sub));
    texts->addWidget(MySpacing::height(50));
    column->addWidget(area_);
    MyText::Options label;
    label.type = MyTextType::labelLarge;
    label.color = BrandColor::instance().surface;
    MyButtonOptions button;
    button.backgroundColor = BrandColor::instance().accent;
    button.elevation = 2;
    button.onPressed = [] {};
    column->addWidget(new MyButton(new MyText(card_._actionLabel, label), button), 0, Qt::AlignHCenter);
    column->addStretch(1);
    // A card lower than its content shows the top of it, cut at its edge.
    inner->setMinimumHeight(column->sizeHint().height());
    // A card without room for its shadow, which the body paints around it: the grid's gaps
    // alone keep the cards apart.
    MyContainerOptions o;
    o.height = int(card_.cardHeight);
    o.clip = true;
    o.paddingAll = 0;
    auto* box = new MyContainer(inner, o);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(box);
}

DashBody::DashBody(DashBloc* bloc, QWidget* parent) : QWidget(parent), bloc_(bloc) {
    setObjectName(QStringLiteral("dashBody"));
    column_ = new QVBoxLayout(this);
    column_->addStretch(1);  // below the grid, which each rebuild puts back on top
    bodyLogger().finest(QStringLiteral("BUILD!!! ") + SignerSettings::instance().dashKey);
    if (bloc_)
        new StateFollower(bloc_, this, [this] {
            bodyLogger().finest(QStringLiteral("UPDATE ") + SignerSettings::instance().dashKey);
            rebuild();
        });
}

QList<DashUploadCard> DashBody::cardsFor(const QString& key, bool narrow) {
    using T = DashUploadCardType;
    if (key == QLatin1String("essential"))
        return {DashUploadCard::generic(T::sign, 300), DashUploadCard::generic(T::verify, 300)};
    if (key == QLatin1String("extended")) {
        // The narrow layout cuts this key's cards from 300 to 100 high, three adding up to 300
        // instead of 900; the two of "essential" stay at 300.
        const double h = narrow ? 100 : 300;
        return {DashUploadCard::generic(T::sign, h), DashUploadCard::generic(T::verify, h),
                DashUploadCard::generic(T::send, h)};
    }
    // An unknown key, or "hidden", gives no cards; rebuild then lays out an empty grid.
    return {};
}

QList<UploadCard*> DashBody::cards() const {
    // Works because rebuild makes the cards direct children of the grid; before the first rebuild
    // grid_ is null and the list is empty.
    return grid_ ? grid_->findChildren<UploadCard*>(QString(), Qt::FindDirectChildrenOnly) : QList<UploadCard*>();
}

void DashBody::setScrollBarShown(bool shown) {
    // rangeChanged also fires when the range changes but the bar stays, so an unchanged answer
    // leaves the layout alone.
    if (shown == scrollBarShown_)
        return;
    scrollBarShown_ = shown;
    applyMargins();
}

void DashBody::applyMargins() {
    // The scroll bar takes its width from the right margin, so the cards keep theirs whether the
    // page scrolls or not.
    const int side = narrow_ ? 25 : 50;
    // Wide without a bar this is 50 + 10 = 60; with a bar it is 60 less MyScrollBar::kWidth. The
    // top margin below comes to 24 + 58 = 82 wide and 24 + 68 = 92 narrow.
    const int right = side + kRightMargin - (scrollBarShown_ ? MyScrollBar::kWidth : 0);
    column_->setContentsMargins(side, kGridSpacing + (narrow_ ? 68 : 58), right, kGridSpacing);
}

void DashBody::rebuild() {
    const bool narrow = window()->width() < DashPage::kNarrowBelow;
    narrow_ = narrow;
    // Takes the old cards along, since they are its children. The pointer is cleared at once
    // because cards() tells from it whether a grid exists.
    delete grid_;
    grid_ = nullptr;
    QList<MyFlexItem> items;
    const QString span = narrow ? QStringLiteral("xs-12 sm-12 md-12 lg-12 xl-12") : QStringLiteral("xl-6 md-6 sm-12");
    for (const DashUploadCard& card : cardsFor(SignerSettings::instance().dashKey, narrow))
        items.append({new UploadCard(card), span});
    // The grid's own insets keep the cards apart.
    grid_ = new MyFlex(items, MyFlexOptions());
    // cards() searches the grid's direct children, and deleting the grid must delete its cards.
    for (const MyFlexItem& item : items)
        item.child->setParent(grid_);
    applyMargins();
    column_->insertWidget(0, grid_);
    // Qt leaves a child added to an already visible parent hidden until it is shown.
    grid_->show();
}

DashPage::DashPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("dashPage"));
    bloc_ = new DashBloc(this);
    // DropArea gets no bloc passed in and looks it up from itself, so the page must register it.
    DashBloc::provide(this, bloc_);
    top_ = new DashTop(bloc_, false, this);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    MyScrollBar::apply(scroll_);
    body_ = new DashBody(bloc_);
    scroll_->setWidget(body_);
    // Both fills are off so that the page's own background shows; the body's must be cleared after
    // setWidget, which turns it on.
    scroll_->viewport()->setAutoFillBackground(false);
    body_->setAutoFillBackground(false);
    connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, body_,
            [this](int, int max) { body_->setScrollBarShown(max > 0); });
    // Reads top_ when it runs, so it still works after place() has swapped the bar.
    new StateFollower(bloc_, this, [this] { top_->refresh(); });
    bloc_->add(std::make_shared<const DashChangeEvent>(SignerSettings::instance().dashKey));
}

DashPage::~DashPage() { bloc_->close(); }

void DashPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void DashPage::place() {
    const bool narrow = window()->width() < kNarrowBelow;
    // A width of 575 is narrow and 576 wide. The bar fixes its layout in its constructor, so
    // crossing the limit needs a new one, while other resizes just set the geometry again.
    if (narrow != narrow_) {
        narrow_ = narrow;
        delete top_;
        top_ = new DashTop(bloc_, narrow_, this);
        top_->show();
        body_->rebuild();
    }
    const int top = narrow_ ? DashTop::kHeight + DashTop::kNarrowDrop : DashTop::kHeight;
    scroll_->setGeometry(0, top, width(), height() - top);
    top_->setGeometry(0, 0, width(), top_->height());
    top_->raise();
}

void DashBody::paintEvent(QPaintEvent*) {
    // The cards' shadows, which fall outside the cards and so outside the grid's cells.
    QPainter painter(this);
    const MyShadow shadow;
    const QColor color = argb(colorAlpha(AppTheme::theme().shadowColor, shadow.alpha));
    // A parent paints before its children, so the cards cover the inner part of their shadows.
    // Card positions are relative to the grid and are mapped to the body first.
    for (const UploadCard* card : cards()) {
        const QRectF box(card->mapTo(this, QPoint(0, 0)), card->size());
        ShadowPainter::paint(painter, box, MyConstant::constant().cardRadius, false, shadow, color);
    }
}

void DashPage::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), argb(ThemeRoles::page(BrandColor::instance().surface)));
}
