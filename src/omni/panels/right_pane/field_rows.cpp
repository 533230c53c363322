/*
 * Draws the rows of signature fields and the tile that folds such rows away. The frame at the base
 * turns hover, mouse and key input into two virtual calls: refresh() when the content's colours
 * may have changed, and tapped() for a completed tap; the rows on top of it supply the content.
 * Rows share a read-only field and look at its selection whenever they draw, so showSelection() is
 * enough to follow a new selection without building the row again. A change to the field itself is
 * not made here but sent to the bloc as an event.
 */
#include "omni/panels/right_pane/field_rows.h"

#include "core/locale_service.h"
#include "core/models/document_signature.h"
#include "core/models/pdf_field_handle.h"
#include "core/models/signer.h"
#include "omni/bloc/omni_bloc.h"
#include "omni/bloc/omni_events.h"
#include "theme/brand_color.h"
#include "theme/brand_image.h"
#include "widgets/custom_tooltip.h"
#include "widgets/focus_ring.h"
#include "widgets/my_icon.h"
#include "widgets/my_text.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// Insets the content by the frame's margin plus its padding, which keeps it within the box that
// paintEvent fills: 6 + 2 = 8 on the left, 2 + 2 = 4 at the bottom.
QHBoxLayout* rowLayout(QWidget* row) {
    auto* layout = new QHBoxLayout(row);
    const QMargins m = FieldRowFrame::kMargin;
    const int p = FieldRowFrame::kPadding;
    layout->setContentsMargins(m.left() + p, m.top() + p, m.right() + p, m.bottom() + p);
    layout->setSpacing(0);
    return layout;
}

}  // namespace

// A null field is accepted by the frame and counts as not selected, but ToSignItem reads its field
// without a check and needs one.
FieldRowFrame::FieldRowFrame(std::shared_ptr<const PdfFieldHandle> field, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), field_(std::move(field)), onTap_(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    // A key is a tap on the row itself, beside any switch it holds.
    keyControl(this, [this] { tapped(QPoint(-1, -1)); });
}

bool FieldRowFrame::selected() const { return field_ && field_->isSelected(); }

// refresh() recolours the content through the derived class, update() asks for a repaint of the
// frame; the two together keep icon, fill and border in step.
void FieldRowFrame::showSelection() {
    refresh();
    update();
}

// Hover and selection share one tint, so the border alone tells them apart. The zero alpha
// otherwise leaves the surface below as it is.
QRgb FieldRowFrame::fillColor() const {
    return selected() || hovered_ ? BrandColor::instance().selectionTint : 0x00000000;
}

QRgb FieldRowFrame::borderColor() const {
    return selected() ? colorOpacity(BrandColor::instance().accent, 0.5) : 0x00000000;
}

void FieldRowFrame::enterEvent(QEnterEvent* event) {
    // Set before showSelection(), because the derived refresh() reads hovered() to pick the icon's
    // colour.
    hovered_ = true;
    showSelection();
    QWidget::enterEvent(event);
}

void FieldRowFrame::leaveEvent(QEvent* event) {
    hovered_ = false;
    showSelection();
    QWidget::leaveEvent(event);
}

void FieldRowFrame::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // Accepting the press keeps the mouse on this row, so the release arrives here even when the
    // pointer has left it. Other buttons go on to the base class.
    pressed_ = true;
    event->accept();
}

void FieldRowFrame::mouseReleaseEvent(QMouseEvent* event) {
    // A tap needs a left press that began on this row and a release inside it, so dragging off the
    // row before letting go cancels it. pressed_ is read here before the next line clears it.
    const bool tap = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    if (!tap)
        return QWidget::mouseReleaseEvent(event);
    event->accept();
    tapped(event->position().toPoint());
}

void FieldRowFrame::tapped(QPoint) {
    if (onTap_)
        onTap_();
}

void FieldRowFrame::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRectF box = QRectF(rect()).marginsRemoved(kMargin);
    p.fillRect(box, argb(fillColor()));
    const QRgb border = borderColor();
    if (qAlpha(border) != 0) {
        p.setPen(QPen(argb(border), 2));
        // A pen of 2 is centred on its line: moved in by 1, the stroke covers the outer 2 pixels
        // of the box and does not spill into the margin.
        p.drawRect(box.adjusted(1, 1, -1, -1));
    }
}

ToSignItem::ToSignItem(std::shared_ptr<const PdfFieldHandle> field, std::function<void()> onTap, const QString& title,
                       const QString& subtitle, IconGlyph icon, std::optional<FieldPopupContent> settingsContent,
                       QWidget* parent)
    : FieldRowFrame(std::move(field), std::move(onTap), parent), settings_(std::move(settingsContent)) {
    setObjectName(QStringLiteral("field.tosign"));
    auto* layout = rowLayout(this);
    // Reads field_ and not the parameter, which was moved into the base class and is empty by now.
    const bool timestamp = field_->type == MySignType::timestamp;
    icon_ = new MyIcon(icon, timestamp ? 22 : 30, std::nullopt, this);
    layout->addWidget(icon_, 0, Qt::AlignVCenter);
    layout->addSpacing(6);

    auto* texts = new QVBoxLayout();
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(0);
    // This stretch and the one after the texts centre them vertically, whether there is one line
    // or two.
    texts->addStretch(1);
    MyText::Options t;
    t.type = MyTextType::labelMedium;
    t.color = BrandColor::instance().ink;  // the pane is white in both themes
    t.maxLines = 1;
    t.softWrap = false;
    texts->addWidget(new MyText(title, t, this));
    if (!subtitle.isEmpty()) {
        MyText::Options s;
        s.type = MyTextType::labelSmall;
        s.color = BrandColor::instance().ink;
        s.muted = true;
        s.letterSpacing = 0;
        s.maxLines = 1;
        s.softWrap = false;
        texts->addWidget(new MyText(subtitle, s, this));
    }
    texts->addStretch(1);
    layout->addLayout(texts, 1);

    // Timestamp and XAdES fields get no switch, nor does any field while the account has
    // timestamps disabled. switch_ then stays null, which refresh() and tapped() test for.
    const bool switchable = field_->type != MySignType::timestamp && field_->type != MySignType::xades;
    if (switchable && !Signer::instance().perm.disabledTimestamp()) {
        layout->addSpacing(6);
        switch_ = new MyIcon(BrandImage::instance().lockClock, 24, std::nullopt, this);
        switch_->setObjectName(QStringLiteral("field.tsp"));
        layout->addWidget(switch_, 0, Qt::AlignVCenter);
        layout->addSpacing(6);
        const bool available = timestampAvailable();
        // Cursor and tooltip are decided once, here, while refresh() asks again for the colour.
        // TabsComponent::signingFieldsKey carries the same availability, so its key changes when
        // they would.
        switch_->setCursor(available ? Qt::PointingHandCursor : Qt::ArrowCursor);
        customTooltip(switch_,
                      available ? QStringLiteral("field.tsp.tooltip") : QStringLiteral("field.tsp.tooltip.exhausted"));
    }
    // Called here because the base constructor cannot reach this override, and only now do the
    // icons it colours exist.
    refresh();
}

bool ToSignItem::timestampAvailable() const {
    SignerPerm perm = Signer::instance().perm;
    return perm.availableTimestmap(1);
}

void ToSignItem::refresh() {
    const BrandColor& c = BrandColor::instance();
    icon_->setColor(hovered() || selected() ? kActiveIcon : c.ink);
    if (switch_) {
        // Having no timestamp left wins over the field's own setting: the switch is muted even
        // when tsp is on. Otherwise accent means on and neutral means off.
        const QRgb color = !timestampAvailable() ? c.mutedText : field_->fieldSettings.tsp ? c.accent : c.neutral;
        switch_->setColor(color);
    }
}

// A key press arrives with the point (-1, -1), which lies outside the switch, so the keyboard acts
// on the row. With no timestamp left a tap on the switch also counts as a tap on the row.
void ToSignItem::tapped(QPoint at) {
    // The switch has an action of its own only while a timestamp is left.
    if (switch_ && timestampAvailable() && switch_->geometry().contains(at)) {
        if (OmniBloc* bloc = OmniBloc::of(this))
            bloc->add(std::make_shared<const OnFieldTspChangeEvent>(field_->key));
        return;
    }
    // The row's callback runs first, so the selection is requested before the popup opens.
    FieldRowFrame::tapped(at);
    if (settings_)
        showFieldRowSettingsPopup(this, *settings_);
}

SignedItem::SignedItem(std::shared_ptr<const DocumentSignature> signature, std::shared_ptr<const PdfFieldHandle> field,
                       std::function<void()> onTap, QRgb nameColor, QWidget* parent)
    : FieldRowFrame(std::move(field), std::move(onTap), parent) {
    setObjectName(QStringLiteral("field.signed"));
    auto* layout = rowLayout(this);
    auto* content = new QWidget(this);
    content->setMaximumWidth(150);
    // Lets the mouse through to the row, whose press and release handlers make the tap.
    content->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* inner = new QHBoxLayout(content);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(0);
    // The signature must not be null. Its colour is worked out once, so a later verification
    // result needs a new row.
    icon_ = new MyIcon(BrandImage::instance().signature, 25, resultColor(*signature), content);
    inner->addWidget(icon_, 0, Qt::AlignVCenter);
    inner->addSpacing(6);
    MyText::Options t;
    t.type = MyTextType::labelMedium;
    t.color = nameColor;
    t.maxLines = 1;
    t.softWrap = false;
    t.fade = true;
    auto* name = new MyText(signature->getSignerName(), t, content);
    name->setObjectName(QStringLiteral("field.signed.name"));
    inner->addWidget(name, 1, Qt::AlignVCenter);
    layout->addWidget(content, 1, Qt::AlignLeft | Qt::AlignVCenter);
}

QRgb SignedItem::resultColor(const DocumentSignature& signature) {
    const BrandColor& c = BrandColor::instance();
    const QString result = signature.verification.checkResult(signature.getCert());
    // Any result other than the two letters, an empty one included, gets the warning colour.
    return result == QLatin1String("S") ? c.accent : result == QLatin1String("F") ? c.danger : c.warning;
}

CustomExpandableTile::CustomExpandableTile(QWidget* title, QList<QWidget*> children, QMargins headerInsets,
                                           bool initiallyExpanded, QWidget* parent)
    : QWidget(parent), expanded_(initiallyExpanded) {
    setObjectName(QStringLiteral("expandable.tile"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    header_ = new QWidget(this);
    header_->setObjectName(QStringLiteral("expandable.header"));
    header_->setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(header_);
    row->setContentsMargins(headerInsets);
    row->setSpacing(0);
    title->setParent(header_);
    // Title and arrow let the mouse through, because the filter below watches the header alone and
    // would miss a release delivered to them.
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(title, 1);
    arrow_ = new MyIcon(expanded_ ? BrandImage::instance().expandLess : BrandImage::instance().expandMore, 24,
                        BrandColor::instance().ink, header_);
    arrow_->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(arrow_, 0, Qt::AlignVCenter);
    column->addWidget(header_);
    for (QWidget* child : children) {
        child->setParent(this);
        // Hiding a child explicitly keeps it hidden when the tile itself is shown later.
        child->setVisible(expanded_);
        column->addWidget(child);
        // Kept as guarded pointers: a child deleted elsewhere turns null and toggle() passes over
        // it.
        children_.append(child);
    }
    // A release on the header turns the tile over.
    struct Tap : QObject {
        CustomExpandableTile* tile;
        explicit Tap(CustomExpandableTile* t) : QObject(t), tile(t) {}
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::MouseButtonRelease &&
                static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                tile->toggle();
                return true;
            }
            return false;
        }
    };
    // The filter is a child of the tile, which deletes it along with the header it watches.
    header_->installEventFilter(new Tap(this));
}

void CustomExpandableTile::toggle() {
    expanded_ = !expanded_;
    arrow_->setGlyph(expanded_ ? BrandImage::instance().expandLess : BrandImage::instance().expandMore);
    for (const auto& child : children_) {
        if (child)
            child->setVisible(expanded_);
    }
    // Emitted last, so a listener finds the arrow, the rows and expanded() already in the new
    // state.
    Q_EMIT expandedChanged(expanded_);
}
