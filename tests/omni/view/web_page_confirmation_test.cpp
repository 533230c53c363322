// The confirmation dialog on the real workspace page: Complete opens the dialog of the service's
// kind, its Confirm reaches the page's machine, the run's states drive it and success closes it.

#include "../bloc/omni_bloc_fixture.h"

#include "screenshot.h"
#include "test_output.h"
#include "theme_fixture.h"

#include "core/globals.h"
#include "core/locale_service.h"
#include "core/models/signer.h"
#include "documents/fields_service.h"
#include "omni/bloc/layout_page.h"
#include "omni/panels/confirm/otp_field.h"
#include "omni/panels/confirm/web_authentication.h"
#include "omni/panels/confirm/web_authentication_otp.h"
#include "omni/view/web_frame.h"
#include "omni/view/web_page.h"
#include "widgets/my_button.h"
#include "widgets/my_text.h"

#include <QApplication>
#include <QThreadPool>
#include <QLineEdit>
#include <QTest>

#include <tuple>

namespace {

// Each kind of dialog in each theme and language.
class WebPageConfirmation : public OmniBlocTest, public ::testing::WithParamInterface<std::tuple<bool, Look>> {
protected:
    void SetUp() override {
        OmniBlocTest::SetUp();
        // The look and texts a user starts with, so that the pictures read as the dialog does.
        look = std::make_unique<StartUpLook>(shownIn().dark);
        LocaleService::instance().changeNow(shownIn().language);
        LayoutPage::resetInstance();
        Globals::instance().oauth2Flag = oauth2() ? QStringLiteral("true") : QStringLiteral("false");
        Signer::instance().perm.tsaMax = QStringLiteral("-1");
        Signer::instance().token.device = QStringLiteral("OTPSMS");
        page = std::make_unique<WebPage>(nullptr, bloc.get());
        page->resize(1200, 800);
        page->show();
        settle();
        // A document with a field to sign, as after the PAdES command.
        auto doc = addRendered(QStringLiteral("contratto.pdf"));
        auto handle = PdfFieldHandle::generic(doc->key, 1, QStringLiteral("p1"), MySignType::pades);
        const_cast<FieldsService::Handles&>(FieldsService::instance().fieldsToSign()).push_back(handle);
        bloc->presetFlags().completeButtonVisible = true;
        page->resize(1200, 800 + 1);
        page->resize(1200, 800);
        settle();
    }
    void TearDown() override {
        page.reset();
        Globals::instance().oauth2Flag = QStringLiteral("false");
        LayoutPage::resetInstance();
        look.reset();
        OmniBlocTest::TearDown();
    }
    bool oauth2() const { return std::get<0>(GetParam()); }
    Look shownIn() const { return std::get<1>(GetParam()); }
    std::unique_ptr<StartUpLook> look;
    void settle(qint64 ms = 0) {
        for (int i = 0; i < 5; ++i) {
            time.advance(ms);
            ms = 0;
            // A step may wait for a worker (the parse of a PDF before PAdES).
            QThreadPool::globalInstance()->waitForDone();
            QApplication::processEvents();
        }
    }
    WebAuthenticationState* dialog() const {
        return static_cast<WebAuthenticationState*>(page->layer(WebPage::authentication));
    }
    MyButton* button(const char* name) const { return dialog()->findChild<MyButton*>(QString::fromLatin1(name)); }
    static void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }

    std::unique_ptr<WebPage> page;
};

TEST_P(WebPageConfirmation, CompleteOpensTheDialogOfTheServicesKindAndSuccessClosesIt) {
    auto* complete = static_cast<WebHeaderOver*>(page->layer(WebPage::complete));
    ASSERT_TRUE(complete->isVisible());
    EXPECT_FALSE(dialog()->isVisible());
    EXPECT_EQ(qobject_cast<WebAuthentication*>(dialog()) != nullptr, oauth2());

    click(complete->button());
    settle();
    ASSERT_EQ(services->count("prepareAuthentication"), 1);
    ASSERT_TRUE(dialog()->isVisible());
    EXPECT_EQ(dialog()->geometry(), page->rect());
    const LayoutPage& layout = LayoutPage::instance();
    EXPECT_EQ(dialog()->card()->geometry().topLeft(),
              QPoint(static_cast<int>(layout.dialogLeft), static_cast<int>(layout.dialogTop)));
    EXPECT_EQ(dialog()->findChild<MyText*>(QStringLiteral("header"))->text(),
              LocaleService::instance().translate("form.complete.docs.tosign.title"));
    if (!oauth2()) {
        QLineEdit* otp = static_cast<WebAuthenticationOtp*>(dialog())->otpField()->edit();
        EXPECT_TRUE(otp->hasFocus());
        QTest::keyClicks(otp, QStringLiteral("123456"));
    }
    keepScreenshot(
        *page,
        QStringLiteral("webpage-confirm-%1-%2.png").arg(QLatin1String(oauth2() ? "oauth2" : "otp"), shownIn().name()));

    click(button("confirm"));
    settle();
    EXPECT_EQ(services->count("processing"), 1);
    if (!oauth2()) {
        EXPECT_EQ(MultidocService::instance().submissionParams.otp, QStringLiteral("123456"));
    }

    // The run's progress shows in the footer, then its success closes the dialog.
    Signer::instance().session.setSessionId(QStringLiteral("S1"));
    MultidocService::instance().signProgress.status = SignProgressStatusType::processing;
    MultidocService::instance().signProgress.percent = 0.5;
    settle(200);
    EXPECT_EQ(dialog()->findChild<QWidget*>(QStringLiteral("progress"))->property("label").toString(),
              QStringLiteral("50 %"));
    services->running = false;
    MultidocService::instance().signProgress.status = SignProgressStatusType::completed;
    MultidocService::instance().signProgress.percent = 1.0;
    settle(200);
    settle(1000);
    EXPECT_FALSE(dialog()->isVisible());
    EXPECT_EQ(Signer::instance().session.completing, CompletingState::hidden);
}

// The choice is made at every build: the other kind's dialog takes the layer at the next one.
TEST_P(WebPageConfirmation, AFlagChangeTakesEffectAtTheNextBuild) {
    QWidget* before = dialog();
    Globals::instance().oauth2Flag = oauth2() ? QStringLiteral("false") : QStringLiteral("true");
    page->resize(1100, 800);
    settle();
    EXPECT_NE(dialog(), before);
    EXPECT_EQ(qobject_cast<WebAuthentication*>(dialog()) != nullptr, !oauth2());
    EXPECT_EQ(page->findChildren<WebAuthenticationState*>().size(), 1);
    EXPECT_EQ(page->children().last(), dialog());  // still the topmost layer
}

INSTANTIATE_TEST_SUITE_P(KindsAndLooks, WebPageConfirmation,
                         ::testing::Combine(::testing::Bool(), ::testing::ValuesIn(kEveryLook)), [](const auto& info) {
                             return std::string(std::get<0>(info.param) ? "oauth2_" : "otp_") +
                                    std::get<1>(info.param).name(QLatin1Char('_')).toStdString();
                         });

}  // namespace
