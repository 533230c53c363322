/*
 * Shows a message, with optional lines under it, as a tinted card with a coloured left edge. tell
 * stores the texts and refresh writes them into the labels, so a language change only has to run
 * refresh again. The card starts hidden; tell shows it and dismiss, which the close button calls,
 * empties and hides it.
 */
#include "auth/view/login_notice.h"

#include "auth/view/login_parts.h"
#include "core/message_errors.h"
#include "core/models/signer.h"
#include "theme/brand_color.h"
#include "theme/brand_image.h"
#include "widgets/custom_tooltip.h"
#include "widgets/my_button.h"
#include "widgets/my_icon.h"
#include "widgets/my_text.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

constexpr int kRadius = 8;
constexpr int kBar = 4;
// Room left under the box, before what follows it.
constexpr int kBelow = 8;

// The danger red, faint enough that dark text reads on it.
QColor tint() {
    QColor c = argb(BrandColor::instance().danger);
    c.setAlphaF(0.07);
    return c;
}

}  // namespace

LoginNotice::LoginNotice(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("loginNotice"));
    const BrandColor& brand = BrandColor::instance();
    auto* row = new QHBoxLayout(this);
    // The left margin, 4 + 12 = 16, keeps the text clear of the bar. The bottom one, 10 + 8 = 18,
    // includes the strip that paintEvent leaves bare under the box.
    row->setContentsMargins(kBar + 12, 10, 6, 10 + kBelow);
    row->setSpacing(8);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    MyText::Options t;
    t.type = MyTextType::labelLarge;
    t.fontWeight = 600;
    t.color = brand.danger;
    title_ = new MyText(QString(), t);
    title_->setObjectName(QStringLiteral("loginNoticeTitle"));
    column->addWidget(title_);
    MyText::Options b;
    b.type = MyTextType::bodyMedium;
    b.color = LoginParts::panelText();
    body_ = new MyText(QString(), b);
    body_->setObjectName(QStringLiteral("loginNoticeBody"));
    column->addWidget(body_);
    row->addLayout(column, 1);

    MyButtonOptions o;
    o.buttonType = MyButtonType::text;
    o.padding = QMargins(4, 4, 4, 4);
    o.onPressed = [this] { dismiss(); };
    close_ = new MyButton(new MyIcon(BrandImage::instance().close, 20, LoginParts::panelText()), o);
    close_->setObjectName(QStringLiteral("loginNoticeClose"));
    customTooltip(close_, QStringLiteral("login.notice.close.tooltip"));
    row->addWidget(close_, 0, Qt::AlignTop);
    hide();
}

void LoginNotice::tell(LocalisedText message, QList<LocalisedText> lines) {
    message_ = std::move(message);
    lines_ = std::move(lines);
    refresh();
    show();
}

bool LoginNotice::tellFailure(const AuthState& state) {
    // False leaves the card as it was, and the caller has to tell the failure another way, as
    // OauthPage does with a snack bar.
    if (state.notices.isEmpty())
        return false;
    tell({MessageErrors::authenticationKey(Signer::instance().session.errorCode), {}}, state.notices);
    return true;
}

// The labels keep their old words until the next refresh; text goes by the hidden state, so it is
// empty at once.
void LoginNotice::dismiss() {
    message_ = {};
    lines_.clear();
    hide();
}

QString LoginNotice::text() const {
    // isHidden and not isVisible: a card that was filled before its page shows still reports its
    // text.
    if (isHidden())
        return {};
    return body_->text().isEmpty() ? title_->text() : title_->text() + QLatin1Char('\n') + body_->text();
}

void LoginNotice::refresh() {
    title_->setText(message_.text());
    QStringList lines;
    for (const LocalisedText& line : lines_)
        lines.append(line.text());
    body_->setText(lines.join(QLatin1Char('\n')));
    // A hidden body takes no room in the column, so a message without lines leaves no gap under
    // the title.
    body_->setVisible(!lines.isEmpty());
}

void LoginNotice::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        refresh();
}

void LoginNotice::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF box(0, 0, width(), height() - kBelow);
    painter.setBrush(tint());
    painter.drawRoundedRect(box, kRadius, kRadius);
    // The message's colour down the left edge.
    painter.setBrush(argb(BrandColor::instance().danger));
    // The bar is 4 wide but the corners have a radius of 8, so a plain rectangle would stick out
    // of them. Clipping to the box's shape cuts it to the curve.
    QPainterPath edge;
    edge.addRoundedRect(box, kRadius, kRadius);
    painter.setClipPath(edge);
    painter.drawRect(QRectF(0, 0, kBar, box.height()));
}
