/*
 * Lets the user edit the signature's image, text and options directly in the signer's working
 * settings, and tells the workspace bloc about it by events. The constructor builds four blocks of
 * controls without their values; refresh() then fills them from the settings and enables what the
 * layout allows. A control's handler writes the setting first and sends its event second, so the
 * receiver finds the new value in place. Typed text and the colour picker write while the edit
 * goes on and send their event at its end. Restore and save act when the selection is marked as
 * changed.
 */
#include "omni/panels/preferences/signature_pref_form.h"

#include "core/locale_service.h"
#include "core/models/signer.h"
#include "omni/bloc/omni_bloc.h"
#include "omni/bloc/omni_events.h"
#include "omni/bloc/omni_storyboard.h"
#include "theme/app_theme.h"
#include "theme/brand_color.h"
#include "theme/brand_image.h"
#include "theme/theme_roles.h"
#include "widgets/color_picker_dialog.h"
#include "widgets/custom_popup_menu.h"
#include "widgets/focus_ring.h"
#include "widgets/my_button.h"
#include "widgets/my_container.h"
#include "widgets/my_icon.h"
#include "widgets/my_text.h"
#include "widgets/painted_texts.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QSlider>
#include <QStyleOptionSlider>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr QRgb kDisabled = 0x1F000000;  // black at 12 %
// Used for the borders of disabled text fields and the background of the buttons while nothing has
// changed.
constexpr QRgb kInert = 0xFFE9E9E9;
constexpr QRgb kInertIcon = 0xFF9A9696;

// Returns a reference despite the name: an assignment through it changes the signer's selection at
// once, before any event is sent. The `preference` inside is dereferenced without a test
// throughout this code, so it must be set before the form is used.
SignatureSettings& copy() { return Signer::instance().selection.settings; }
// These three conditions split the form by layout. While the settings are editable, FULL allows
// the upload but neither text nor size, TEXT allows the text but neither upload nor size, and
// other layouts allow all three. Settings that are not editable refuse everything. refresh() and
// the handlers share them, so what looks available and what acts stay in step.
bool uploadAllowed(const SignatureSettings& s) { return s.editable && s.preference->layout != SignatureLayout::TEXT; }
bool textEditable(const SignatureSettings& s) { return s.editable && s.preference->layout != SignatureLayout::FULL; }
bool sizeEditable(const SignatureSettings& s) {
    return textEditable(s) && s.preference->layout != SignatureLayout::TEXT;
}

QString translate(const char* key) { return LocaleService::instance().translate(QLatin1String(key)); }

// Without a bloc above the widget the event is dropped, but a setting already written stays
// written.
void send(const QWidget* from, DashEventPtr event) {
    if (OmniBloc* bloc = OmniBloc::of(from))
        bloc->add(std::move(event));
}

// The look of the two text fields: the text in the given colour, black at 12 % while disabled.
QString fieldStyle(QRgb text) {
    // HexArgb gives #AARRGGBB, the form with alpha first that Qt style sheets read; without it the
    // 12 % black would turn solid.
    const auto css = [](QRgb c) { return QColor::fromRgba(c).name(QColor::HexArgb); };
    return QStringLiteral(
               "QLineEdit { border: 1px solid %1; border-radius: 4px; padding: 6px 8px; font-size: 16px;"
               " background: #FFFFFFFF; color: %2; }"
               "QLineEdit:focus { border-color: %3; }"
               "QLineEdit:disabled { color: %4; border-color: %5; }")
        .arg(css(ThemeRoles::light(ColorRole::outline)), css(text), css(BrandColor::instance().primary), css(kDisabled),
             css(kInert));
}

// Made empty, because most headings depend on what is editable and get their words in refresh().
MyText* title(QWidget* parent) {
    MyText::Options o;
    o.fontSize = 14;
    o.fontWeight = 600;
    o.color = BrandColor::instance().primary;
    o.maxLines = 2;
    return new MyText(QString(), o, parent);
}

// A block marked with the workspace tour's focus node of its storyboard key.
QWidget* focusBlock(const char* key, QWidget* parent) {
    auto* block = new QWidget(parent);
    block->setObjectName(QLatin1String(key));
    const OmniStoryboard& board = OmniStoryboard::instance();
    block->setAccessibleName(board.focusNodes.value(board.getIndex(QLatin1String(key))));
    return block;
}

// The name and the tap belong to the box, not to the child. The constructor reaches the box again
// through the icon's parentWidget() for the tab order.
MyContainer* tappable(QWidget* child, std::function<void()> onTap, const char* name, QWidget* parent) {
    MyContainerOptions o;
    o.padding = QMargins();
    o.color = 0x00000000;
    o.onTap = std::move(onTap);
    auto* box = new MyContainer(child, o, parent);
    box->setObjectName(QLatin1String(name));
    box->setCursor(Qt::PointingHandCursor);
    return box;
}

// The size slider: a track with a round thumb that shows the whole size.
class SizeSlider final : public QSlider {
public:
    explicit SizeSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
        // The slider's value is a position, not a font size; sizeOfPosition and positionOfSize
        // translate between them.
        setRange(0, SignaturePrefForm::kSliderPositions);
        // Page Up and Page Down, and the wheel with them, count in page steps; one position each
        // keeps a jump from skipping sizes.
        setPageStep(1);
        setFixedHeight(34);
        setMinimumWidth(120);
        focusRing(this);  // the arrow keys move the thumb
    }

protected:
    void paintEvent(QPaintEvent*) override {
        PaintedTexts texts(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The toolkit theme's slider colours.
        const ThemeRecord& theme = AppTheme::theme();
        const QRgb active = isEnabled() ? theme.sliderActive : kDisabled;
        // The thumb's radius, also used as the inset of the track at both ends, so that the thumb
        // is not cut off at the first or last position. Its 26 pixels fit the fixed height of 34.
        // The press handler repeats these numbers as 26 and 13 and has to change with them.
        const double r = 13;
        const double left = r;
        const double right = width() - r;
        // The range starts at 0, so value over maximum is the share of the track. At a width of
        // 126 the centre runs from 13 to 113 and stands at 63 halfway. The product is already a
        // double, so the division loses nothing.
        const double x = left + (right - left) * value() / maximum();
        const double y = height() / 2.0;
        const int track = theme.sliderTrackHeight;
        p.setPen(QPen(argb(isEnabled() ? theme.sliderInactive : kDisabled), track, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(left, y), QPointF(right, y));
        // The active part is painted over the full track drawn before it, and the thumb then
        // covers its end.
        p.setPen(QPen(argb(active), track, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(left, y), QPointF(x, y));
        p.setPen(Qt::NoPen);
        p.setBrush(argb(isEnabled() ? theme.sliderActive : 0xFFBDBDBD));
        p.drawEllipse(QPointF(x, y), r, r);
        p.setPen(argb(theme.sliderValueText));
        p.setFont(MyTextStyle::fontStyle(theme.sliderValueText, 12, 700).font());
        texts.draw(p, QRectF(x - r, y - r, 2 * r, 2 * r), Qt::AlignCenter,
                   QString::number(SignaturePrefForm::sizeOfPosition(value())));
    }
    void mousePressEvent(QMouseEvent* event) override {
        // A press anywhere on the track moves the thumb there, as a drag then goes on.
        if (isEnabled() && event->button() == Qt::LeftButton) {
            // The inverse of the painting: at a width of 126 the span is 100, and a press at x 63
            // gives (63 - 13) / 100, half of the maximum. The lower bound of 1 avoids a division
            // by zero in a very narrow widget. A press left or right of the track gives a value
            // outside the range, which setValue clamps.
            const double span = std::max(1, width() - 26);
            setValue(static_cast<int>(std::lround((event->position().x() - 13) / span * maximum())));
        }
        QSlider::mousePressEvent(event);
    }
};

}  // namespace

QScrollArea* prefScrollArea(QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    // The content follows the width of the viewport, which is why the horizontal bar can stay off.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The selector reaches three levels: the area, its viewport and the widget set into it.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: #FFFFFFFF; }"));
    return scroll;
}

int SignaturePrefForm::sizeOfPosition(int position) {
    // Spreads the positions over the sizes 2 to 20. The integer division rounds down, so position
    // 0 gives 2 and only the last one reaches 20. Positions outside the range count as the nearest
    // end.
    return 2 + (std::clamp(position, 0, kSliderPositions) * 18) / kSliderPositions;
}

// Takes the first position whose size is at least the one asked for, which works because sizes
// never fall as positions rise. A size below 2 gives position 0 and one above 20, say 25, gives
// the last position. The way back can therefore differ from the size put in.
int SignaturePrefForm::positionOfSize(int size) {
    for (int i = 0; i <= kSliderPositions; ++i)
        if (sizeOfPosition(i) >= size)
            return i;
    return kSliderPositions;
}

PrefCheckBox::PrefCheckBox(std::function<void(bool)> toggled, QWidget* parent)
    : QWidget(parent), toggled_(std::move(toggled)) {
    setFixedSize(22, 22);
    setCursor(Qt::PointingHandCursor);
    // The keys go through toggle(), as the mouse does, so both meet the same test for a disabled
    // box.
    keyControl(this, [this] { toggle(); });
}

void PrefCheckBox::toggle() {
    if (!isEnabled())
        return;
    // The new state is stored before the callback runs, because the callback may lead to a refresh
    // that sets the box again. `toggled_` is called without a test and must not be empty.
    checked_ = !checked_;
    update();
    toggled_(checked_);
}

// Does not call `toggled_`, so refresh() can set the boxes without sending a change.
void PrefCheckBox::setChecked(bool checked) {
    checked_ = checked;
    update();
}

void PrefCheckBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRgb color = isEnabled() ? BrandColor::instance().accent : kDisabled;
    // Leaves a box of 18 in the widget's 22.
    const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
    if (checked_) {
        QPainterPath path;
        path.addRoundedRect(box, 3, 3);
        p.fillPath(path, argb(color));
        p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPointF c = box.center();
        p.drawPolyline(QPolygonF({c + QPointF(-5, 0), c + QPointF(-1.5, 3.5), c + QPointF(5, -4)}));
    } else {
        // The frame is drawn in a further pixel, since half of the 2 wide pen falls outside its
        // path. Its outer edge thus meets that of the filled box, and the size does not jump on a
        // toggle.
        p.setPen(QPen(argb(isEnabled() ? 0xFF5F6368 : kDisabled), 2));
        p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 2, 2);
    }
}

void PrefCheckBox::mouseReleaseEvent(QMouseEvent* event) {
    if (rect().contains(event->position().toPoint()))
        toggle();
}

PrefSwatch::PrefSwatch(std::function<void()> onTap, QWidget* parent) : QWidget(parent), onTap_(std::move(onTap)) {
    setFixedSize(34, 34);
    setCursor(Qt::PointingHandCursor);
    // Uses the member, as the parameter has been moved from by now.
    keyControl(this, onTap_);
}

void PrefSwatch::setColor(QRgb color) {
    color_ = color;
    update();
}

// The real colour is kept while the swatch is disabled and shows again once it is enabled.
QRgb PrefSwatch::drawnColor() const { return isEnabled() ? color_ : kDisabled; }

void PrefSwatch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 4, 4);
    p.fillPath(path, argb(drawnColor()));
}

void PrefSwatch::mouseReleaseEvent(QMouseEvent* event) {
    // A release outside the swatch cancels the tap.
    if (isEnabled() && rect().contains(event->position().toPoint()))
        onTap_();
}

SignaturePrefForm::SignaturePrefForm(std::function<void()> repaintPanel, QStringList fontFamilies,
                                     std::function<QStringList()> patterns, QWidget* parent)
    : QWidget(parent),
      repaintPanel_(std::move(repaintPanel)),
      fontFamilies_(std::move(fontFamilies)),
      patterns_(std::move(patterns)) {
    // The blocks assign the control members, so all four have to be built before the tab order
    // below reads them. No values are set here: until the first refresh() the headings and fields
    // are empty.
    setObjectName(QStringLiteral("pref.form"));
    QScrollArea* scroll = prefScrollArea(this);
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);
    layout->addWidget(imageBlock());
    layout->addWidget(textBlock());
    layout->addWidget(otherBlock());
    layout->addWidget(buttonsBlock());
    layout->addStretch(1);
    // The scroll area takes ownership of the column, which was made without a parent.
    scroll->setWidget(column);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
    // Tab reads the form as it is laid out; the rows' layouts took their controls in another order.
    QWidget* const order[] = {imgText_,
                              fontMenu_,
                              imgColor_,
                              upload_->parentWidget(),
                              reset_->parentWidget(),
                              txtText_,
                              patternMenu_,
                              size_,
                              txtColor_,
                              scale_,
                              reason_,
                              tsp_,
                              restore_,
                              save_};
    // Each call puts one widget behind its predecessor, so the chain has to be built from front to
    // back.
    for (std::size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

CustomPopupMenu* SignaturePrefForm::choiceMenu(QWidget* button, std::function<QStringList()> items,
                                               std::function<void(const QString&)> chosen, int width) {
    // The builder needs the menu in order to close it, yet the menu is made from the options that
    // hold the builder. This shared slot breaks the circle: it is empty now, filled once the menu
    // exists, and turns null if the menu is deleted.
    auto self = std::make_shared<QPointer<CustomPopupMenu>>();
    CustomPopupMenuOptions o;
    o.dy = 4;
    o.menuBuilder = [self, items, chosen, width](QWidget* parent) {
        auto* menu = new QWidget(parent);
        menu->setObjectName(QStringLiteral("pref.menu"));
        menu->setAutoFillBackground(true);
        QPalette palette = menu->palette();
        palette.setColor(QPalette::Window, argb(BrandColor::instance().surface));
        menu->setPalette(palette);
        auto* column = new QVBoxLayout(menu);
        column->setContentsMargins(0, 6, 0, 6);
        column->setSpacing(0);
        // The items are asked for whenever the builder runs, so a list that has changed since the
        // form was built shows its present entries.
        for (const QString& item : items()) {
            MyText::Options t;
            t.fontSize = 16;
            t.color = 0xFF2C3036;
            t.maxLines = 1;
            auto* text = new MyText(item, t);
            MyContainerOptions c;
            c.padding = QMargins(12, 0, 12, 0);
            c.color = 0x00000000;
            c.alignment = Qt::AlignLeft | Qt::AlignVCenter;
            c.height = 32;
            c.onTap = [self, chosen, item] {
                // The menu is told to close before the choice is passed on, because the choice
                // sends an event that can refresh the form.
                if (*self)
                    (*self)->closeMenu();
                chosen(item);
            };
            auto* entry = new MyContainer(text, c, menu);
            entry->setObjectName(QStringLiteral("pref.menu.item"));
            entry->setFixedHeight(32);
            column->addWidget(entry);
        }
        menu->setFixedWidth(width);
        return menu;
    };
    auto* menu = new CustomPopupMenu(button, o);
    *self = menu;
    return menu;
}

QWidget* SignaturePrefForm::imageBlock() {
    QWidget* block = focusBlock("onboard.omni.preferences.img", this);
    auto* grid = new QVBoxLayout(block);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(8);

    auto* titles = new QHBoxLayout;
    imgTitle_ = title(block);
    customTitle_ = title(block);
    // The stretches 8 and 4 are repeated for the row of controls below, which keeps each title
    // above its own controls.
    titles->addWidget(imgTitle_, 8);
    titles->addWidget(customTitle_, 4);
    grid->addLayout(titles);

    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    imgText_ = new QLineEdit(block);
    imgText_->setObjectName(QStringLiteral("pref.imgText"));
    row->addWidget(imgText_, 1);
    row->addSpacing(20);

    auto* fontButton = new QWidget(block);
    auto* fontRow = new QHBoxLayout(fontButton);
    fontRow->setContentsMargins(8, 0, 4, 0);
    fontRow->setSpacing(6);
    MyText::Options f;
    f.fontSize = 15;
    f.maxLines = 1;
    fontName_ = new MyText(QString(), f, fontButton);
    fontName_->setFixedWidth(86);
    fontIcon_ = new MyIcon(BrandImage::instance().download, 20, std::nullopt, fontButton);
    fontRow->addWidget(fontName_, 0, Qt::AlignVCenter);
    fontRow->addWidget(fontIcon_, 0, Qt::AlignVCenter);
    fontMenu_ = choiceMenu(
        fontButton, [this] { return fontFamilies_; },
        [this](const QString& family) {
            // The family goes into the settings before the event, which carries no value of its
            // own.
            copy().preference->fontFamily = family;
            send(this, sharedEvent<OnPreferencesChangingImageEvent>());
        },
        160);
    fontMenu_->setObjectName(QStringLiteral("pref.font"));
    fontMenu_->setCursor(Qt::PointingHandCursor);
    row->addWidget(fontMenu_);
    row->addSpacing(16);
    imgColor_ = new PrefSwatch([this] { colorPickerDialog(QStringLiteral("img")); }, block);
    imgColor_->setObjectName(QStringLiteral("pref.imgColor"));
    row->addWidget(imgColor_);
    row->addSpacing(20);

    // The upload and reset icons, centred in the right third.
    auto* icons = new QHBoxLayout;
    icons->setSpacing(20);
    upload_ = new MyIcon(BrandImage::instance().cloudUpload, 30);
    reset_ = new MyIcon(BrandImage::instance().remove, 30);
    icons->addStretch(1);
    // The icon is never disabled, merely recoloured by refresh(), so the tap itself has to test
    // whether an upload is allowed.
    icons->addWidget(tappable(
        upload_,
        [this] {
            if (uploadAllowed(copy()))
                send(this, sharedEvent<OnPreferencesUploadImageEvent>());
        },
        "pref.upload", block));
    icons->addWidget(tappable(
        reset_,
        [this] {
            // Tested at the tap for the same reason as the upload.
            if (copy().isImgTextResettable())
                send(this, sharedEvent<OnPreferencesResetImageEvent>());
        },
        "pref.reset", block));
    icons->addStretch(1);
    auto* both = new QHBoxLayout;
    both->setSpacing(0);
    both->addLayout(row, 8);
    both->addLayout(icons, 4);
    grid->addLayout(both);

    // The validator's controller holds the same text as the field. It can be null, and the field
    // then works on the settings alone.
    auto controller = OmniBloc::basicValidator().getController(QStringLiteral("imgText"));
    // textEdited fires for typing and not for setText, so values put in by refresh() or by the
    // controller do not come back through here. Every keystroke reaches the settings and the
    // controller without an event.
    connect(imgText_, &QLineEdit::textEdited, this, [this, controller](const QString& text) {
        copy().preference->signerName = text;
        if (controller)
            controller->setText(text);
    });
    // Sends one event per finished edit, at Enter or when the field loses the focus, instead of
    // one per keystroke.
    connect(imgText_, &QLineEdit::editingFinished, this,
            [this] { send(this, sharedEvent<OnPreferencesChangingImageEvent>()); });
    if (controller)
        connect(controller.get(), &TextController::textChanged, imgText_, [this](const QString& text) {
            // Typing sets the controller, whose signal then arrives here with the text the field
            // already shows. Setting it again would move the cursor to the end in the middle of an
            // edit.
            if (imgText_->text() != text)
                imgText_->setText(text);
        });
    return block;
}

QWidget* SignaturePrefForm::textBlock() {
    QWidget* block = focusBlock("onboard.omni.preferences.text", this);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    txtTitle_ = title(block);
    column->addWidget(txtTitle_);

    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    txtText_ = new QLineEdit(block);
    txtText_->setObjectName(QStringLiteral("pref.txtText"));
    row->addWidget(txtText_, 3);
    row->addSpacing(8);
    patternIcon_ = new MyIcon(BrandImage::instance().menu, 32);
    // `patterns_` is passed on as a function, not as its result, so the patterns are those of the
    // moment the menu is built.
    patternMenu_ = choiceMenu(
        patternIcon_, patterns_,
        [this](const QString& pattern) {
            // The chosen pattern replaces the whole text; it is not inserted at the cursor.
            copy().preference->text = pattern;
            send(this, sharedEvent<OnPreferencesChangingTextEvent>());
        },
        320);
    patternMenu_->setObjectName(QStringLiteral("pref.pattern"));
    patternMenu_->setCursor(Qt::PointingHandCursor);
    row->addWidget(patternMenu_);
    row->addSpacing(16);
    size_ = new SizeSlider(block);
    size_->setObjectName(QStringLiteral("pref.size"));
    row->addWidget(size_, 2);
    row->addSpacing(8);
    txtColor_ = new PrefSwatch([this] { colorPickerDialog(QStringLiteral("text")); }, block);
    txtColor_->setObjectName(QStringLiteral("pref.txtColor"));
    row->addWidget(txtColor_);
    column->addLayout(row);

    connect(size_, &QSlider::valueChanged, this, [this](int position) {
        // refresh() moves the slider too, and that must not count as a user's change: with a
        // stored size of 25 the slider stands at its end, and its 20 would be written over the 25.
        if (refreshing_ || !sizeEditable(copy()))
            return;
        copy().preference->fontSize = sizeOfPosition(position);
        send(this, sharedEvent<OnPreferencesChangingTextEvent>());
    });
    auto controller = OmniBloc::basicValidator().getController(QStringLiteral("txtText"));
    // Works as the image text does: settings and controller at each keystroke, the event when the
    // edit is finished.
    connect(txtText_, &QLineEdit::textEdited, this, [this, controller](const QString& text) {
        copy().preference->text = text;
        if (controller)
            controller->setText(text);
    });
    connect(txtText_, &QLineEdit::editingFinished, this,
            [this] { send(this, sharedEvent<OnPreferencesChangingTextEvent>()); });
    if (controller)
        connect(controller.get(), &TextController::textChanged, txtText_, [this](const QString& text) {
            // Ends the round from the field to the controller and back, and leaves the cursor
            // where it is.
            if (txtText_->text() != text)
                txtText_->setText(text);
        });
    return block;
}

QWidget* SignaturePrefForm::otherBlock() {
    QWidget* block = focusBlock("onboard.omni.preferences.other", this);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    MyText* heading = title(block);
    // Set once here, as this heading does not depend on the layout and refresh() leaves it alone.
    heading->setText(translate("sett.signatures.other.default.title"));
    column->addWidget(heading);
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    // Takes the member by reference in order to fill it in. `set` is copied into the box's
    // callback, which runs long after this function has returned, and writes the setting before
    // the event goes out.
    const auto option = [&](PrefCheckBox*& box, const char* name, const char* label, std::function<void(bool)> set) {
        box = new PrefCheckBox(
            [this, set](bool on) {
                set(on);
                send(this, sharedEvent<OnPreferencesChangingOthersEvent>());
            },
            block);
        box->setObjectName(QLatin1String(name));
        row->addWidget(box);
        row->addSpacing(6);
        MyText::Options t;
        t.fontSize = 14;
        t.color = 0xFF2C3036;
        t.maxLines = 2;
        auto* text = new MyText(translate(label), t, block);
        text->setObjectName(QLatin1String(name) + QStringLiteral(".label"));
        row->addWidget(text, 1);
    };
    option(scale_, "pref.scale", "sett.signatures.other.scale.title", [](bool on) { copy().preference->scale = on; });
    row->addSpacing(30);
    // The reason and tsp flags lie in the settings themselves, whereas the scale flag belongs to
    // the preference within them. refresh() reads them from the same places.
    option(reason_, "pref.reason", "sett.signatures.other.reason.title", [](bool on) { copy().reason = on; });
    row->addSpacing(30);
    option(tsp_, "pref.tsp", "sett.signatures.other.tsp.title", [](bool on) { copy().tsp = on; });
    column->addLayout(row);
    return block;
}

QWidget* SignaturePrefForm::buttonsBlock() {
    QWidget* block = focusBlock("onboard.omni.preferences.restore", this);
    auto* row = new QHBoxLayout(block);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    row->addStretch(1);
    const auto button = [&](const char* name, const char* label, std::function<void()> onPressed) {
        MyText::Options t;
        t.fontSize = 15;
        t.fontWeight = 600;
        t.color = BrandColor::instance().surface;
        t.maxLines = 1;
        MyButtonOptions o;
        o.padding = QMargins(22, 10, 22, 10);
        o.onPressed = std::move(onPressed);
        auto* b = new MyButton(new MyText(translate(label), t), o, block);
        b->setObjectName(QLatin1String(name));
        row->addWidget(b);
        return b;
    };
    restore_ = button("pref.restore", "sett.signatures.cmd.restore", [this] {
        // The button is not disabled while nothing has changed, only greyed by refresh(), so the
        // press has to test the flag itself.
        if (Signer::instance().selection.changed)
            send(this, sharedEvent<OnPreferencesRestoreEvent>());
    });
    save_ = button("pref.save", "sett.signatures.cmd.save", [this] {
        // Same test as for restore: a press on the grey button sends nothing.
        if (Signer::instance().selection.changed)
            send(this, sharedEvent<OnPreferencesSavingEvent>());
    });
    return block;
}

void SignaturePrefForm::refresh() {
    // Set for the slider, whose valueChanged also fires when code moves it. The text fields listen
    // to textEdited and the check boxes stay silent in setChecked, so they need no such flag.
    refreshing_ = true;
    const BrandColor& brand = BrandColor::instance();
    const SignatureSettings& s = copy();
    const SignaturePreference& p = *s.preference;
    const bool imgEditable = s.isImgTextEditable();
    const bool upload = uploadAllowed(s);
    const bool text = textEditable(s);
    const bool changed = Signer::instance().selection.changed;

    imgTitle_->setText(
        translate(imgEditable ? "sett.signatures.img.default.title" : "sett.signatures.img.default.noop"));
    customTitle_->setText(translate(upload ? "sett.signatures.img.custom.title" : "sett.signatures.img.custom.noop"));
    imgText_->setEnabled(imgEditable);
    imgText_->setReadOnly(!imgEditable);
    imgText_->setStyleSheet(fieldStyle(p.graphicColor));
    // A field that has the focus is left alone, since a refresh during typing would replace the
    // text and move the cursor. It catches up at the next refresh without the focus.
    if (imgText_->text() != p.signerName && !imgText_->hasFocus())
        imgText_->setText(p.signerName);
    fontMenu_->setEnabled(imgEditable);
    fontName_->setText(p.fontFamily);
    fontName_->setColor(imgEditable ? 0xFF2C3036 : kDisabled);
    fontIcon_->setColor(imgEditable ? brand.accent : kDisabled);
    imgColor_->setEnabled(imgEditable);
    imgColor_->setColor(p.graphicColor);
    // Colour is the sole sign of whether these two icons act; their tap handlers test the same
    // conditions.
    upload_->setColor(upload ? brand.accent : brand.danger);
    reset_->setColor(s.isImgTextResettable() ? brand.danger : kInertIcon);

    txtTitle_->setText(translate(text ? "sett.signatures.txt.default.title" : "sett.signatures.txt.default.noop"));
    txtText_->setEnabled(text);
    txtText_->setReadOnly(!text);
    txtText_->setStyleSheet(fieldStyle(p.textColor));
    // The same care for the text under the cursor as with the image text.
    if (txtText_->text() != p.text && !txtText_->hasFocus())
        txtText_->setText(p.text);
    patternMenu_->setEnabled(text);
    patternIcon_->setColor(text ? brand.primary : kDisabled);
    // Stricter than the rest of this block: the TEXT layout leaves the text editable but not its
    // size.
    size_->setEnabled(sizeEditable(s));
    // Shows the nearest position at or above the stored size. The stored size is not touched,
    // because `refreshing_` is still set.
    size_->setValue(positionOfSize(p.fontSize));
    txtColor_->setEnabled(text);
    txtColor_->setColor(p.textColor);
    for (PrefCheckBox* box : {scale_, reason_, tsp_})
        box->setEnabled(text);
    scale_->setChecked(p.scale);
    reason_->setChecked(s.reason);
    tsp_->setChecked(s.tsp);

    // Both buttons follow the flag that their press handlers test.
    restore_->setBackgroundColor(changed ? brand.primary : kInert);
    save_->setBackgroundColor(changed ? brand.accent : kInert);
    // White does not read on the inert grey, which stays light in either theme.
    for (MyButton* b : {restore_, save_})
        b->findChild<MyText*>()->setColor(changed ? brand.surface : brand.command);
    // Cleared last, after the slider has been set; an early return added above would leave the
    // slider's changes ignored.
    refreshing_ = false;
}

void SignaturePrefForm::colorPickerDialog(const QString& kind) {
    const bool img = kind == QLatin1String("img");
    // Tested here because the swatch's key handling calls this directly, without the enabled test
    // its mouse handler makes.
    if (!(img ? copy().isImgTextEditable() : textEditable(copy())))
        return;
    // Finds the colour anew at each call instead of holding a reference, so the dialog writes to
    // the preference in force at that moment even if it was replaced meanwhile.
    const auto colorOf = [img]() -> quint32& {
        return img ? copy().preference->graphicColor : copy().preference->textColor;
    };
    // A copy of the colour before the first preview, needed to undo it.
    const QRgb remembered = colorOf();
    QPointer<SignaturePrefForm> self(this);
    ColorPickerDialog::Options o;
    o.onColorChanged = [self, colorOf](QRgb color) {
        // Previews the colour in the working settings themselves and has the panel repainted. No
        // event is sent for it, so the bloc hears nothing while the user is still trying colours.
        colorOf() = color;
        if (self)
            self->repaintPanel_();
    };
    o.onClosed = [self, colorOf, remembered, img](bool ok) {
        if (!self)
            return;
        // An accepted colour is already in the settings, so the event alone is missing. Acceptance
        // while the form is hidden counts as a cancel.
        if (ok && self->isVisible()) {
            if (img)
                send(self, sharedEvent<OnPreferencesChangingImageEvent>());
            else
                send(self, sharedEvent<OnPreferencesChangingTextEvent>());
            return;
        }
        // Puts the remembered colour back over the previews and repaints, so that the panel does
        // not keep showing the last one tried.
        colorOf() = remembered;
        self->repaintPanel_();
    };
    ColorPickerDialog::open(this, remembered, std::move(o));
}
