/*
 * Tests the question asked before signing out: it opens as a dialog over a window, is answered by
 * a button, the escape key, a click beside its card or a logout notification, and must hand the
 * matching answer back to the awaiting caller. The fixture starts that wait without blocking,
 * finds the dialog among the window's children, and later spins the run loop until the answer
 * lands. So a test calls ask, acts on question, and then waits in answered.
 */
#include "omni/view/sign_out_question.h"

#include "core/logout_service.h"
#include "widgets/my_button.h"
#include "widgets/my_dialog.h"

#include "clean_state.h"
#include "run_loop.h"
#include "screenshot.h"
#include "theme_fixture.h"

#include <QKeyEvent>
#include <QTest>

#include <optional>

namespace {

using Answer = SignOutQuestion::Answer;

class SignOutQuestionTest : public CleanStateTest {
protected:
    SignOutQuestionTest() {
        window.resize(1200, 800);
        window.show();
    }
    // Asks over the window; the answer, once given, lands in answer.
    void ask() {
        answer.reset();
        // The coroutine runs at once up to its first suspension, so the dialog can be looked up
        // right after this call. The fixture is passed as a parameter, not captured, because the
        // lambda object is gone after this statement while the coroutine frame keeps its
        // parameters.
        [](SignOutQuestionTest* self) -> QCoro::Task<> {
            self->answer = co_await SignOutQuestion::ask(&self->window);
        }(this);
        question = window.findChild<MyDialog*>(QStringLiteral("signOutQuestion"));
    }
    bool answered() {
        return spinUntil([&] { return answer.has_value(); }, 2000);
    }

    QWidget window;
    MyDialog* question = nullptr;
    std::optional<Answer> answer;
};

TEST_F(SignOutQuestionTest, ACardOverTheWindowInEveryLook) {
    inEachLook([&](const Look& look) {
        ask();
        ASSERT_TRUE(question);
        QApplication::processEvents();
        EXPECT_EQ(question->geometry(), window.rect());
        const QRect card = question->cardRect();
        EXPECT_TRUE(window.rect().contains(card));
        // A tolerance of one pixel, since QRect works out its centre in whole numbers.
        EXPECT_NEAR(card.center().x(), window.rect().center().x(), 1);
        for (const char* name : {"signOut.stay", "signOut.discard", "signOut.save"}) {
            auto* button = question->findChild<MyButton*>(QString::fromLatin1(name));
            ASSERT_TRUE(button) << name;
            // The button's corner is mapped into the dialog's coordinates, in which the card is
            // given.
            EXPECT_TRUE(card.contains(QRect(button->mapTo(question, QPoint()), button->size()))) << name;
        }
        keepScreenshot(window, QStringLiteral("sign-out-question/") + look.name() + QStringLiteral(".png"));
        // Answered here so that the next look starts without an open question.
        question->answer(MyDialog::kDismissed);
        ASSERT_TRUE(answered());
    });
}

TEST_F(SignOutQuestionTest, EachWayOfAnswering) {
    const struct {
        const char* how;
        std::function<void(MyDialog*)> act;
        Answer expected;
    } cases[] = {
        {"save", [](MyDialog* q) { QTest::mouseClick(q->findChild<MyButton*>("signOut.save"), Qt::LeftButton); },
         Answer::save},
        {"discard", [](MyDialog* q) { QTest::mouseClick(q->findChild<MyButton*>("signOut.discard"), Qt::LeftButton); },
         Answer::discard},
        {"stay", [](MyDialog* q) { QTest::mouseClick(q->findChild<MyButton*>("signOut.stay"), Qt::LeftButton); },
         Answer::stay},
        {"escape", [](MyDialog* q) { QTest::keyClick(q, Qt::Key_Escape); }, Answer::stay},
        {"tap beside the card", [](MyDialog* q) { QTest::mouseClick(q, Qt::LeftButton, {}, QPoint(5, 5)); },
         Answer::stay},
        {"forced logout", [](MyDialog*) { LogoutService::instance().sendNotificationToListeners("T"); }, Answer::stay},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        ask();
        ASSERT_TRUE(question);
        c.act(question);
        ASSERT_TRUE(answered());
        EXPECT_EQ(*answer, c.expected);
        // Gone once answered.
        EXPECT_EQ(MyDialog::current(&window), nullptr);
        EXPECT_FALSE(question->isVisible());
    }
}

}  // namespace
