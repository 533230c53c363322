#include "omni/view/sign_out_question.h"

#include "core/locale_service.h"
#include "core/logout_service.h"
#include "widgets/my_dialog.h"

#include <QPointer>

#include <qcoro/qcorosignal.h>

namespace SignOutQuestion {

QCoro::Task<Answer> ask(QWidget* window) {
    if (!window)
        co_return Answer::stay;
    // In the order of the row, the safe answer first.
    static constexpr Answer kAnswers[] = {Answer::stay, Answer::discard, Answer::save};
    MyDialog::Options o;
    o.objectName = QStringLiteral("signOutQuestion");
    o.titleKey = QString::fromLatin1(l10nKey("logout.unsaved.title"));
    o.bodyKey = QString::fromLatin1(l10nKey("logout.unsaved.text"));
    o.buttons = {{QString::fromLatin1(l10nKey("logout.unsaved.stay")), false, QStringLiteral("signOut.stay")},
                 {QString::fromLatin1(l10nKey("logout.unsaved.discard")), false, QStringLiteral("signOut.discard")},
                 {QString::fromLatin1(l10nKey("logout.unsaved.save")), true, QStringLiteral("signOut.save")}};
    QPointer<MyDialog> dialog = MyDialog::open(window, std::move(o));
    // A forced logout keeps what is signed on its own; the question has nothing left to ask.
    QObject::connect(&LogoutService::instance(), &LogoutService::forcedLogout, dialog.data(),
                     [dialog] { dialog->answer(MyDialog::kDismissed); });
    const int answer = co_await qCoro(dialog.data(), &MyDialog::answered);
    co_return answer >= 0 && answer < 3 ? kAnswers[answer] : Answer::stay;
}

}  // namespace SignOutQuestion
