#include "screenshot.h"
#include "test_output.h"
#include "theme_fixture.h"
#include "virtual_time.h"

#include "core/locale_service.h"
#include "theme/brand_color.h"
#include "widgets/custom_tooltip.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPushButton>

namespace {

class CustomTooltipTest : public ThemeTest {
protected:
    void SetUp() override {
        ThemeTest::SetUp();
        startWith(std::nullopt);
        LocaleService::instance().changeNow(LanguageTypes::english);
        window.resize(600, 300);
        target = new QPushButton(QStringLiteral("target"), &window);
        target->setGeometry(40, 20, 120, 40);
        window.show();
    }
    void TearDown() override {
        LocaleService::resetInstance();
        ThemeTest::TearDown();
    }
    static void send(QWidget* w, QEvent::Type type) {
        QEvent e(type);
        QCoreApplication::sendEvent(w, &e);
    }

    VirtualTime time;
    QWidget window;
    QPushButton* target = nullptr;
};

}  // namespace

// A layer of the window that takes no input: it shows after 200 ms of rest on its target and
// goes on leave and on a press, so the target keeps its own enter, leave and click.
TEST_F(CustomTooltipTest, ShowsAfterRestAndTakesNoInput) {
    CustomTooltip* tip =
        customTooltipNew(target, QStringLiteral("btm.web.left.upload.tooltip"), BrandColor::instance().accent);
    EXPECT_EQ(tip->parentWidget(), &window);
    EXPECT_TRUE(tip->testAttribute(Qt::WA_TransparentForMouseEvents));
    send(target, QEvent::Enter);
    time.advance(199);
    EXPECT_FALSE(tip->isVisible());
    time.advance(1);
    ASSERT_TRUE(tip->isVisible());
    EXPECT_FALSE(tip->text().isEmpty());
    EXPECT_NE(tip->text(), QStringLiteral("btm.web.left.upload.tooltip"));
    // Below the target, the margin's 15 pixels further right and down.
    EXPECT_GT(tip->y(), target->geometry().bottom());
    send(target, QEvent::Leave);
    EXPECT_FALSE(tip->isVisible());

    send(target, QEvent::Enter);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), target->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
    time.advance(500);
    EXPECT_FALSE(tip->isVisible());

    // It goes with its target.
    delete target;
    target = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.findChildren<CustomTooltip*>().isEmpty());
}

// Without a width the text is set in a box 200 pixels wide and stops after six lines, the last one cut; a
// key the table lacks shows nothing.
TEST_F(CustomTooltipTest, TextWrapsAtTheWidthAndStopsAfterSixLines) {
    CustomTooltip* grey = customTooltip(target, QStringLiteral("no.such.key.anywhere"));
    EXPECT_EQ(grey->textWidth(), 200);
    EXPECT_TRUE(grey->text().isEmpty());
    grey->showNow();
    EXPECT_FALSE(grey->isVisible());

    LocaleService::resetInstance();  // before any table, a key reads as itself: texts of our own
    CustomTooltip* longText = customTooltip(target, QString(QStringLiteral("word ")).repeated(200));
    const QStringList lines = longText->lines();
    EXPECT_EQ(lines.size(), CustomTooltip::kMaxLines);
    EXPECT_TRUE(lines.last().endsWith(QChar(0x2026)));
    longText->showNow();
    ASSERT_TRUE(longText->isVisible());
    EXPECT_LE(longText->width(), 200 + 2 * 10);

    // A short text keeps the whole width.
    CustomTooltip* shortText = customTooltip(target, QStringLiteral("Save"));
    shortText->showNow();
    ASSERT_TRUE(shortText->isVisible());
    EXPECT_EQ(shortText->width(), 200 + 2 * 10);
}

// The three looks in both languages, and in the dark theme, for a person to hold against their
// colours.
TEST_F(CustomTooltipTest, Screenshots) {
    const struct {
        LanguageTypes language;
        bool dark;
        const char* name;
    } shots[] = {{LanguageTypes::english, false, "tooltips_en"},
                 {LanguageTypes::italiano, false, "tooltips_it"},
                 {LanguageTypes::english, true, "tooltips_en_dark"},
                 {LanguageTypes::italiano, true, "tooltips_it_dark"}};
    for (const auto& shot : shots) {
        const StartUpLook look(shot.dark);
        LocaleService::instance().changeNow(shot.language);
        QWidget page;
        page.setAutoFillBackground(true);
        page.resize(1000, 200);
        auto* first = new QPushButton(QStringLiteral("target"), &page);
        first->setGeometry(40, 20, 120, 40);
        auto* second = new QPushButton(QStringLiteral("grey"), &page);
        second->setGeometry(380, 20, 120, 40);
        auto* third = new QPushButton(QStringLiteral("light"), &page);
        third->setGeometry(720, 20, 120, 40);
        page.show();
        customTooltipNew(first, QStringLiteral("btm.web.compl.complete.tooltip"), BrandColor::instance().accent,
                         std::nullopt, 240)
            ->showNow();
        customTooltip(second, QStringLiteral("btm.web.left.save.disable.tooltip"))->showNow();
        customTooltipPlus(third, QStringLiteral("<b>Livello 1</b><br>contratto.pdf.p7m"))->showNow();
        keepScreenshot(page, QString::fromLatin1(shot.name) + QStringLiteral(".png"));
    }
}
