#include "omni/view/sign_out_question.h"

#include "core/locale_service.h"
#include "core/logout_service.h"
#include "theme/brand_color.h"
#include "theme/theme_roles.h"
#include "widgets/my_box.h"
#include "widgets/my_button.h"
#include "widgets/my_text.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

namespace {

MyText* line(double size, std::optional<QRgb> color = std::nullopt) {
    MyText::Options o;
    o.fontSize = size;
    o.color = color;
    return new MyText(QString(), o);
}

MyButton* answerButton(MyText* label, MyButtonType type, std::function<void()> onPressed, const char* name) {
    MyButtonOptions o;
    o.buttonType = type;
    o.onPressed = std::move(onPressed);
    o.padding = QMargins(14, 8, 14, 8);
    if (type == MyButtonType::elevated)
        o.backgroundColor = BrandColor::instance().primary;
    if (type == MyButtonType::outlined)
        o.borderColor = ThemeRoles::onCard(BrandColor::instance().caution, ColorRole::error);
    auto* button = new MyButton(label, o);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

}  // namespace

SignOutQuestion::SignOutQuestion(QWidget* window) : QWidget(window) {
    setObjectName(QStringLiteral("signOutQuestion"));
    setFocusPolicy(Qt::StrongFocus);
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(20, 16, 20, 14);
    column->setSpacing(12);
    const QRgb blue = ThemeRoles::onCard(BrandColor::instance().primary, ColorRole::primary);
    column->addWidget(texts_.text(line(18, blue), l10nKey("logout.unsaved.title")));
    column->addWidget(texts_.text(line(14), l10nKey("logout.unsaved.text")));

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    MyText* stay = line(14, blue);
    row->addWidget(answerButton(
        texts_.text(stay, l10nKey("logout.unsaved.stay")), MyButtonType::text, [this] { answer(Answer::stay); },
        "signOut.stay"));
    MyText* discard = line(14, ThemeRoles::onCard(BrandColor::instance().caution, ColorRole::error));
    row->addWidget(answerButton(
        texts_.text(discard, l10nKey("logout.unsaved.discard")), MyButtonType::outlined,
        [this] { answer(Answer::discard); }, "signOut.discard"));
    MyText* save = line(14, BrandColor::instance().surface);
    row->addWidget(answerButton(
        texts_.text(save, l10nKey("logout.unsaved.save")), MyButtonType::elevated, [this] { answer(Answer::save); },
        "signOut.save"));
    column->addLayout(row);

    MyBoxOptions o;  // in the theme's card colour
    o.radius = 10;
    o.clip = true;
    o.paddingAll = 0;
    card_ = new MyBox(inner, o, QMargins(), this);
    card_->setObjectName(QStringLiteral("signOutCard"));
    texts_.apply();
    window->installEventFilter(this);
    connect(&LogoutService::instance(), &LogoutService::forcedLogout, this, [this] { answer(Answer::stay); });
    place();
}

QCoro::Task<SignOutQuestion::Answer> SignOutQuestion::ask(QWidget* window) {
    if (!window)
        co_return Answer::stay;
    QPointer<SignOutQuestion> question = new SignOutQuestion(window);
    question->show();
    question->raise();
    question->setFocus(Qt::OtherFocusReason);
    const Answer answer = co_await qCoro(question.data(), &SignOutQuestion::answered);
    if (question)
        question->deleteLater();
    co_return answer;
}

void SignOutQuestion::answer(Answer answer) {
    if (done_)
        return;
    done_ = true;
    hide();
    Q_EMIT answered(answer);
}

void SignOutQuestion::place() {
    if (!parentWidget())
        return;
    const QRect area = parentWidget()->rect();
    setGeometry(area);
    const int width = std::min(kWidth, area.width() - 20);
    // The text wraps at the card's width: its height follows from it.
    const QLayout* layout = static_cast<MyBox*>(card_)->child()->layout();
    const int height = layout->hasHeightForWidth() ? layout->heightForWidth(width) : layout->sizeHint().height();
    card_->setGeometry((area.width() - width) / 2, (area.height() - height) / 2, width, height);
}

void SignOutQuestion::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), argb(colorOpacity(BrandColor::instance().slate, 0.4)));
}

// Taps on the veil and keys meant for the page below go nowhere.
void SignOutQuestion::mousePressEvent(QMouseEvent* event) { event->accept(); }

void SignOutQuestion::keyPressEvent(QKeyEvent* event) {
    event->accept();
    if (event->key() == Qt::Key_Escape)
        answer(Answer::stay);
}

bool SignOutQuestion::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

void SignOutQuestion::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        texts_.apply();
        place();
    }
}
