/*
 * Runs a question from opening to its one answer. open() builds the layer over the anchor's
 * window, covers it and starts the veil's fade. A button, Enter, a dismissal and a release on the
 * veil all end in answer(), which hides the layer, tells the callback, then the signal, and posts
 * its own deletion. retranslate() sets the texts and then places the card, whose size depends on
 * them; a resize places it again.
 */
#include "widgets/my_dialog.h"

#include "core/locale_service.h"
#include "theme/app_theme.h"
#include "theme/brand_color.h"
#include "theme/theme_roles.h"
#include "widgets/my_button.h"
#include "widgets/my_shadow.h"
#include "widgets/my_text.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr const char* kKind = "quillora.dialog";
constexpr int kPad = 24;
constexpr int kMargin = 16;  // the least room between the card and the window's edges
constexpr int kRadius = 12;

// The card's face: the theme's card colour with the kit's soft shadow.
class DialogCard final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), kRadius, kRadius);
        painter.fillPath(path, argb(AppTheme::theme().cardColor));
    }
};

}  // namespace

MyDialog* MyDialog::open(QWidget* anchor, Options options) {
    auto* dialog = new MyDialog(anchor->window(), std::move(options));
    dialog->cover();
    dialog->entry_.go(true);
    return dialog;
}

MyDialog* MyDialog::current(const QWidget* anchor) { return qobject_cast<MyDialog*>(openOver(anchor, kKind)); }

// Both lambdas go to the base class before options_ and buttons_ are constructed, so neither may
// be called until this constructor is done. The second looks the button up at the time of the call
// and gives nullptr when none confirms, since value(-1) is out of range.
MyDialog::MyDialog(QWidget* window, Options options)
    : WindowLayer(window, kKind, {[this] { answer(kDismissed); }, [this] { return button(confirming()); }}),
      options_(std::move(options)) {
    setObjectName(options_.objectName);
    const ThemeRecord& theme = AppTheme::theme();
    const BrandColor& brand = BrandColor::instance();

    card_ = new DialogCard(this);
    card_->setObjectName(QStringLiteral("dialogCard"));
    auto* column = new QVBoxLayout(card_);
    column->setContentsMargins(kPad, kPad, kPad, kPad - 4);
    column->setSpacing(12);
    MyText::Options titleStyle;
    titleStyle.type = MyTextType::titleMedium;
    titleStyle.fontWeight = 600;
    titleStyle.color = theme.colorScheme.onSurface;
    title_ = new MyText(QString(), titleStyle);
    title_->setObjectName(QStringLiteral("dialogTitle"));
    column->addWidget(title_);
    MyText::Options bodyStyle;
    bodyStyle.type = MyTextType::bodyMedium;
    bodyStyle.color = theme.colorScheme.onSurface;
    body_ = new MyText(QString(), bodyStyle);
    body_->setObjectName(QStringLiteral("dialogBody"));
    column->addWidget(body_);
    column->addSpacing(8);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addStretch(1);
    for (int i = 0; i < options_.buttons.size(); ++i) {
        const Button& b = options_.buttons[i];
        MyButtonOptions o;
        o.buttonType = b.confirms ? MyButtonType::elevated : MyButtonType::outlined;
        if (b.confirms)
            o.backgroundColor = brand.accent;
        // Captures the position in options_.buttons, which is the number that onAnswer and
        // answered() report.
        o.onPressed = [this, i] { answer(i); };
        MyText::Options labelStyle;
        labelStyle.type = MyTextType::labelLarge;
        labelStyle.fontWeight = 500;
        labelStyle.maxLines = 1;
        labelStyle.color =
            b.confirms ? ThemeRoles::textOn(brand.accent) : ThemeRoles::onCard(brand.primary, ColorRole::primary);
        // Created empty: retranslate() fills the labels by index, so labels_ must keep the order
        // of options_.buttons.
        auto* label = new MyText(QString(), labelStyle);
        auto* button = new MyButton(label, o, card_);
        button->setObjectName(b.objectName);
        row->addWidget(button);
        buttons_.append(button);
        labels_.append(label);
    }
    column->addLayout(row);
    // Comes last because it writes to the title, the body and each label, and then measures the
    // finished layout.
    retranslate();
}

void MyDialog::retranslate() {
    LocaleService& locale = LocaleService::instance();
    title_->setText(locale.translate(options_.titleKey));
    body_->setText(options_.bodyParams.isEmpty() ? locale.translate(options_.bodyKey)
                                                 : locale.translateParams(options_.bodyKey, options_.bodyParams));
    for (int i = 0; i < labels_.size(); ++i)
        labels_[i]->setText(locale.translate(options_.buttons[i].key));
    place();
}

void MyDialog::answer(int index) {
    if (answered_)
        return;
    // Set before anything is told, so that a second call made from onAnswer or from a slot returns
    // at once.
    answered_ = true;
    uncover();
    hide();
    // Nameless until its deletion, so that nothing looking for the question finds this one.
    setObjectName(QString());
    if (options_.onAnswer)
        options_.onAnswer(index);
    // Told before the deletion is posted: a coroutine awaiting the signal resumes through a call
    // queued on this object, which must still be here to run it.
    Q_EMIT answered(index);
    deleteLater();
}

QRect MyDialog::cardRect() const {
    // Wider where the buttons need it, never wider than the window allows.
    const int need = std::max(kWidth, card_->layout()->minimumSize().width());
    // A window 400 wide leaves 400 - 32 = 368 for the card, at x = 16. In one 1000 wide, with
    // buttons that need no more than 420, it is 420 wide at x = 290.
    const int w = std::min(need, std::max(0, width() - 2 * kMargin));
    // The height is asked for at the width just chosen, so w has to be settled first.
    const int h = std::min(card_->layout()->heightForWidth(w), std::max(0, height() - 2 * kMargin));
    return QRect((width() - w) / 2, std::max(0, (height() - h) / 2), w, h);
}

void MyDialog::place() { card_->setGeometry(cardRect()); }

void MyDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The progress applies to the veil alone: the opacity goes back to 1 before the shadow, which
    // has its full strength from the first frame.
    painter.setOpacity(std::clamp(entry_.progress(), 0.0, 1.0));
    painter.fillRect(rect(), argb(colorOpacity(BrandColor::instance().slate, 0.4)));
    painter.setOpacity(1.0);
    // Painted by the layer because a widget cannot draw outside its own rectangle; the card, a
    // child, then paints over the middle.
    const MyShadow shadow(8);
    ShadowPainter::paint(painter, QRectF(card_->geometry()), kRadius, false, shadow, shadow.paintColor());
}

void MyDialog::mousePressEvent(QMouseEvent* event) { event->accept(); }

void MyDialog::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    // A release inside the card that no child took ends here without an answer.
    if (!card_->geometry().contains(event->position().toPoint()))
        answer(kDismissed);
}

int MyDialog::confirming() const {
    const auto confirms =
        std::find_if(options_.buttons.cbegin(), options_.buttons.cend(), [](const Button& b) { return b.confirms; });
    // With several confirming buttons the first one counts, both for Enter and for the initial
    // focus.
    return confirms == options_.buttons.cend() ? -1 : static_cast<int>(confirms - options_.buttons.cbegin());
}

void MyDialog::keyPressEvent(QKeyEvent* event) {
    // Enter on a focused button presses that one; elsewhere in the question it confirms.
    event->accept();
    // Other keys are accepted above too, so they do not travel on to the parent widget. Without a
    // confirming button Enter gives no answer.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && confirming() >= 0)
        answer(confirming());
}

void MyDialog::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

void MyDialog::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}
