/*
 * Draws the signature preference panel: a veil over the whole widget with a white card at its
 * right edge, which shows either the list of previews or the editor. The constructor builds both
 * views once, and refresh() then chooses between them from the bloc's state and the signer's
 * selection. Taps change nothing here directly; they send events to the bloc, or reach refresh()
 * through the callback given to the form. Texts, colours, the title and the layout tiles are
 * renewed on each refresh of the view they belong to, while place() derives the geometry from
 * LayoutPage.
 */
#include "omni/panels/preferences/web_signature_pref.h"

#include "core/locale_service.h"
#include "core/models/signer.h"
#include "omni/bloc/layout_page.h"
#include "omni/bloc/omni_bloc.h"
#include "omni/bloc/omni_events.h"
#include "omni/panels/preferences/signature_pref_form.h"
#include "omni/panels/right_pane/tab_title.h"
#include "theme/brand_color.h"
#include "theme/brand_image.h"
#include "widgets/custom_tooltip.h"
#include "widgets/focus_ring.h"
#include "widgets/layer_focus.h"
#include "widgets/my_container.h"
#include "widgets/my_divider.h"
#include "widgets/my_flex.h"
#include "widgets/my_icon.h"
#include "widgets/my_text.h"
#include "widgets/snack_bar.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr QRgb kInertIcon = 0xFF9A9696;
constexpr QRgb kInertText = 0xFFBFBDBD;
constexpr QRgb kInertButton = 0xFFE9E9E9;
// The strip lies inside the card, so place() starts the content at x = 2 to keep it uncovered.
constexpr int kBorder = 2;
constexpr int kFormTop = 230;
constexpr int kFormInset = 10;
const IconGlyph kBackGlyph{IconFont::material, "arrow_back"};

// Rounds to the nearest whole pixel, halves away from zero: 379.5 gives 380, where a plain cast
// would give 379.
int px(double v) { return static_cast<int>(std::lround(v)); }

QString translate(const char* key) { return LocaleService::instance().translate(QLatin1String(key)); }

// Looks the bloc up through the widget at the time of the call; when there is none, the event is
// dropped.
void send(const QWidget* from, DashEventPtr event) {
    if (OmniBloc* bloc = OmniBloc::of(from))
        bloc->add(std::move(event));
}

// Starts with an empty text: refreshList() and refreshHead() fill it in, so that a translation is
// read anew each time and not fixed at construction.
MyText* linkText(QWidget* parent) {
    MyText::Options o;
    o.fontSize = 15;
    o.fontWeight = 600;
    o.maxLines = 1;
    o.softWrap = false;
    return new MyText(QString(), o, parent);
}

// The white card: it keeps its taps, so that only the veil around it hides the panel.
class PrefCard final : public QWidget {
public:
    explicit PrefCard(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("preferenceModal")); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        p.fillRect(QRect(0, 0, kBorder, height()), argb(kInertIcon));
    }
    // An ignored mouse event would travel on to the parent, which here is the veil. Both press and
    // release are therefore accepted.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
};

// A row of a text and an icon, at the right of its line, that answers a tap.
QWidget* linkRow(QWidget* first, QWidget* second, std::function<void()> onTap, const char* name, QWidget* parent) {
    auto* inner = new QWidget;
    auto* row = new QHBoxLayout(inner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(first, 0, Qt::AlignVCenter);
    row->addWidget(second, 0, Qt::AlignVCenter);
    MyContainerOptions o;
    o.padding = QMargins(4, 2, 4, 2);
    o.color = 0x00000000;
    o.onTap = std::move(onTap);
    auto* link = new MyContainer(inner, o);
    link->setObjectName(QLatin1String(name));
    link->setCursor(Qt::PointingHandCursor);
    auto* line = new QWidget(parent);
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    layout->addWidget(link);
    return line;
}

}  // namespace

WebSignaturePref::WebSignaturePref(SignaturePrefBlocks blocks, QWidget* parent)
    : QWidget(parent), blocks_(std::move(blocks)) {
    setObjectName(QStringLiteral("web.signaturePref"));
    card_ = new PrefCard(this);
    // The list, the head and the form are siblings on the card. The form is made after the head
    // because later siblings stack on top: the head covers the card's whole height, and would
    // otherwise take the clicks meant for the form.
    list_ = buildListPrefs();
    head_ = buildEditablePref();
    form_ = new SignaturePrefForm([this] { refresh(); }, blocks_.fontFamilies, blocks_.patterns, card_);
    // Stays hidden until refresh() finds a state that asks for the panel; an explicit hide() also
    // keeps a parent's show() from revealing it.
    hide();
    // Escape does what a tap on the veil does.
    keys_ = LayerFocus::hold(this, {[this] { send(this, sharedEvent<OnHideSignaturePreferenceEvent>()); }, {}});
}

QWidget* WebSignaturePref::buildListPrefs() {
    QScrollArea* scroll = prefScrollArea(card_);
    scroll->setObjectName(QStringLiteral("pref.list"));
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(10);
    titleHost_ = new QWidget(column);
    auto* titleLayout = new QVBoxLayout(titleHost_);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(titleHost_);
    layout->addWidget(new MyDivider(1, column));
    layout->addWidget(blocks_.previewList(column), 0, Qt::AlignHCenter);
    layout->addWidget(new MyDivider(1, column));

    editIcon_ = new MyIcon(BrandImage::instance().editable, 30);
    editText_ = linkText(nullptr);
    QWidget* edit = linkRow(
        editIcon_, editText_,
        [this] {
            // Asked at the tap, not when the link is built, since the selection may have changed
            // in between.
            if (Signer::instance().selection.isEditable())
                send(this, sharedEvent<DoPreferencesSelectedEvent>());
        },
        "pref.edit", column);
    editLink_ = edit->findChild<QWidget*>(QStringLiteral("pref.edit"));
    customTooltipNew(editLink_, QStringLiteral("sett.signatures.edit.tooltip"), BrandColor::instance().primary);
    layout->addWidget(edit);
    layout->addStretch(1);
    scroll->setWidget(column);
    return scroll;
}

QWidget* WebSignaturePref::buildEditablePref() {
    auto* head = new QWidget(card_);
    head->setObjectName(QStringLiteral("pref.head"));
    auto* layout = new QVBoxLayout(head);
    // The back link, the divider and two rows of tiles end above the form, 230 below the top.
    layout->setContentsMargins(12, 6, 12, 0);
    layout->setSpacing(4);
    backText_ = linkText(nullptr);
    backIcon_ = new MyIcon(kBackGlyph, 26);
    QWidget* back = linkRow(
        backText_, backIcon_,
        [this] {
            // Going back is refused while the selection has changes. refreshHead() disables the
            // link by the same condition, so the two must stay in step.
            if (!Signer::instance().selection.changed)
                send(this, sharedEvent<OnPreferencesCancelEvent>());
        },
        "pref.back", head);
    backLink_ = back->findChild<QWidget*>(QStringLiteral("pref.back"));
    layout->addWidget(back);
    layout->addWidget(new MyDivider(1, head));
    tilesHost_ = new QWidget(head);
    tilesHost_->setObjectName(QStringLiteral("onboard.omni.preferences.layout"));
    auto* tilesLayout = new QVBoxLayout(tilesHost_);
    tilesLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tilesHost_);
    layout->addStretch(1);
    return head;
}

// Brings the whole panel in line with the current state and may be called at any time, repeatedly.
// Without a bloc or a state, with the preference hidden, or when LayoutPage says it doesn't fit,
// it only hides the panel.
void WebSignaturePref::refresh() {
    OmniBloc* bloc = OmniBloc::of(this);
    const SigningStatePtr state = bloc ? bloc->state() : nullptr;
    const bool shown = state && state->signaturePreference != SignaturePreferenceState::hidden &&
                       LayoutPage::instance().preferenceFits;
    if (!shown) {
        hide();
        return;
    }
    const bool editing = Signer::instance().selection.editing;
    // A focus on a control of the part going is let go first: Qt would hand it on as Tab does,
    // ringed after a tap; the panel gives it to its first control below, as a key or a tap would.
    for (QWidget* part : {list_, head_, static_cast<QWidget*>(form_)}) {
        // True for the list when not editing, and for the head and form when editing. For the list
        // with editing on, it is true != true, so false.
        const bool shown = (part == list_) != editing;
        if (QWidget* focus = QApplication::focusWidget(); !shown && focus && part->isAncestorOf(focus))
            focus->clearFocus();
        part->setVisible(shown);
    }
    if (editing) {
        refreshHead();
        form_->refresh();
    } else {
        refreshList();
    }
    // Placed before showing, because resizeEvent() skips a hidden panel and the size may have
    // changed meanwhile.
    place();
    show();
    // Comes last, since a widget can take the keyboard focus only once it is visible.
    keys_->takeFocus();
    // A refused save keeps the panel as it was and says so.
    if (isState<PreferenceFailedState>(state) && state->millis != failureShown_) {
        // The state's time marks it as reported. Another refresh() with the same state, such as
        // one from the form's callback, doesn't repeat the message.
        failureShown_ = state->millis;
        SnackBar::show(this, translate("v3.error.client.status.code"), {});
    }
}

void WebSignaturePref::refreshList() {
    const BrandColor& brand = BrandColor::instance();
    Signer& signer = Signer::instance();
    const int count = static_cast<int>(signer.signatureSettings.size());
    // The title is built for a given count, so it is replaced, not updated. Deleting a widget also
    // removes it from its layout, which leaves the host empty for the new one.
    delete title_;
    title_ = tabTitle(QStringLiteral("sett.signatures.title.empty"), QStringLiteral("sett.signatures.title"),
                      QStringLiteral("title.omni.signatures.lbl.tooltip"),
                      QStringLiteral("title.omni.signatures.cmd.tooltip"), count, BrandImage::instance().signature,
                      std::nullopt, nullptr, titleHost_);
    titleHost_->layout()->addWidget(title_);
    const bool editable = signer.selection.isEditable();
    const QString text = translate("sett.signatures.edit.text");
    editText_->setText(text);
    editText_->setVisible(!text.isEmpty());
    editIcon_->setColor(editable ? brand.accent : kInertIcon);
    editText_->setColor(editable ? brand.accent : kInertText);
    // Drawn inert, so out of the keyboard's way too.
    editLink_->setEnabled(editable);
}

void WebSignaturePref::refreshHead() {
    const BrandColor& brand = BrandColor::instance();
    const bool changed = Signer::instance().selection.changed;
    const QString text = translate("sett.signatures.back.text");
    backText_->setText(text);
    backText_->setVisible(!text.isEmpty());
    // Without a text the icon stands alone and takes its own pair of colours.
    if (text.isEmpty()) {
        backIcon_->setColor(changed ? kInertButton : brand.primary);
    } else {
        backText_->setColor(changed ? kInertText : brand.accent);
        backIcon_->setColor(changed ? kInertIcon : brand.accent);
    }
    backLink_->setEnabled(!changed);

    // The tiles show the previews of this moment: made again on each refresh.
    const QString focused = focusedName(tilesHost_);
    // The focused tile dies here, so its name is read beforehand and the focus is restored by name
    // afterwards.
    delete tiles_;
    QList<MyFlexItem> items;
    for (SignatureLayout layout : {SignatureLayout::FULL, SignatureLayout::TOP, SignatureLayout::BOTTOM,
                                   SignatureLayout::LEFT, SignatureLayout::RIGHT, SignatureLayout::TEXT}) {
        QWidget* tile = blocks_.tile(layout);
        // A layout without a tile gets an empty one 80 high, so that the tiles after it keep their
        // places.
        if (!tile) {
            tile = new QWidget;
            tile->setFixedHeight(80);
        }
        tile->setObjectName(QStringLiteral("pref.tile.") + signatureLayoutName(layout));
        items.append({tile, QStringLiteral("xl-4 md-4 sm-4")});
    }
    MyFlexOptions o;
    o.runSpacing = 6;
    tiles_ = new MyFlex(items, o, tilesHost_);
    tilesHost_->layout()->addWidget(tiles_);
    refocus(tilesHost_, focused);
}

// With a panel 1000 wide and a card of 400 x 700, the card starts at x = 600. Inside it the list
// and head take x = 2 and width 398; the form takes x = 12, width 378 and height 470, leaving 10
// free on each side.
void WebSignaturePref::place() {
    const LayoutPage& p = LayoutPage::instance();
    const QRect card(width() - px(p.preferenceWidth), px(p.preferenceTop), px(p.preferenceWidth),
                     px(p.preferenceHeight));
    card_->setGeometry(card);
    const QRect inside(kBorder, 0, card.width() - kBorder, card.height());
    list_->setGeometry(inside);
    head_->setGeometry(inside);
    form_->setGeometry(kBorder + kFormInset, kFormTop, inside.width() - 2 * kFormInset,
                       std::max(0, card.height() - kFormTop));
}

void WebSignaturePref::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (isVisible())
        place();
}

void WebSignaturePref::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), argb(colorOpacity(BrandColor::instance().slate, 0.2)));
}

// Accepting the press makes Qt deliver the matching release to this widget, where the tap is
// decided.
void WebSignaturePref::mousePressEvent(QMouseEvent* event) { event->accept(); }

void WebSignaturePref::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    // The event's position and the card's geometry are both in this widget's coordinates, so they
    // compare directly.
    if (!card_->geometry().contains(event->position().toPoint()))
        send(this, sharedEvent<OnHideSignaturePreferenceEvent>());
}
