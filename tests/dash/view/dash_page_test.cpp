#include "login_ui_fixture.h"

#include "dash/bloc/dash_bloc.h"
#include "dash/view/dash_page.h"
#include "dash/view/dash_top.h"
#include "widgets/custom_popup_menu.h"

#include <QHash>
#include <QImage>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>

using Json = nlohmann::ordered_json;

namespace {

class DashPageTest : public LoginUiFixture {
protected:
    DashPageTest() {
        Json doc = runTask(GlobalSettings::parserJsonFromAssets());
        for (Json& entry : doc["dash"]["dashmenu"])
            entry["visible"] = true;
        doc["permissions"]["dash.custom"] = "enable";
        doc["permissions"]["dash.essential"] = "disable";
        doc["permissions"]["dash.extended"] = "enable";
        GlobalSettings::instance().fromJson(doc);
        SignerSettings::instance().dashKey = QStringLiteral("essential");
        startBloc();
    }
    DashPage* openPage() {
        page = show(new DashPage);
        run(20);
        settle();
        return page;
    }
    QStringList cardTypes() const {
        QStringList out;
        for (UploadCard* c : page->body()->cards())
            out << dashUploadCardTypeText(c->card().type).mid(19);
        return out;
    }
    QWidget* menuRow(const char* key) const {
        return window->findChild<QWidget*>(QStringLiteral("menu.") + QLatin1String(key));
    }
    void tap(QWidget* w) {
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        run(20);
        settle();
    }

    DashPage* page = nullptr;
};

TEST_F(DashPageTest, CardsFollowTheKey) {
    const struct {
        const char* key;
        QStringList wide;
    } cases[] = {{"essential", {"sign", "verify"}},
                 {"extended", {"sign", "verify", "send"}},
                 {"hidden", {}},
                 {"tarvelin", {}},
                 {"other", {}}};
    for (const auto& c : cases) {
        QStringList got;
        for (const DashUploadCard& card : DashBody::cardsFor(QString::fromLatin1(c.key), false)) {
            got << dashUploadCardTypeText(card.type).mid(19);
            EXPECT_EQ(card.cardHeight, 300) << c.key;
        }
        EXPECT_EQ(got, c.wide) << c.key;
    }
    for (const DashUploadCard& card : DashBody::cardsFor(QStringLiteral("extended"), true))
        EXPECT_EQ(card.cardHeight, 100);
    for (const DashUploadCard& card : DashBody::cardsFor(QStringLiteral("essential"), true))
        EXPECT_EQ(card.cardHeight, 300);
    EXPECT_EQ(DashUploadCard::generic(DashUploadCardType::verify, 300)._title, "Carica e verifica");
}

TEST_F(DashPageTest, TheKeyTextSwitchesExtendedAndHiddenAndThePageStays) {
    openPage();
    EXPECT_EQ(cardTypes(), QStringList({"sign", "verify"}));
    tap(page->top()->keyText());
    EXPECT_EQ(SignerSettings::instance().dashKey, "extended");
    EXPECT_EQ(cardTypes(), QStringList({"sign", "verify", "send"}));
    tap(page->top()->keyText());
    EXPECT_EQ(SignerSettings::instance().dashKey, "hidden");
    EXPECT_TRUE(cardTypes().isEmpty());
    EXPECT_EQ(bloc->state()->authType, AuthStateType::initial);  // the login machine was not asked
}

TEST_F(DashPageTest, TapsAndDropsAreLoggedAndStartNothing) {
    openPage();
    QList<UploadCard*> cards = page->body()->cards();
    ASSERT_EQ(cards.size(), 2);
    tap(cards[1]->tapArea());
    EXPECT_EQ(log.containing(QStringLiteral("ON.UPLOAD.DOCUMENT: DashUploadCardType.verify")).size(), 1);

    QMimeData mime;
    mime.setUrls(
        {QUrl::fromLocalFile(QStringLiteral("/docs/a.pdf")), QUrl::fromLocalFile(QStringLiteral("/docs/b.pdf"))});
    cards = page->body()->cards();  // the state of the tap rebuilt them
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(cards[0]->tapArea(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(cards[0]->tapArea(), &drop);
    run(20);
    EXPECT_EQ(
        log.containing(QStringLiteral("ON.DROP.DOCUMENT: DashUploadCardType.sign|[/docs/a.pdf, /docs/b.pdf]")).size(),
        1)
        << log.containing(QStringLiteral("DOCUMENT")).join('\n').toStdString();
}

TEST_F(DashPageTest, TheTopBarMenusRouteTheirEntries) {
    openPage();
    // The settings menu is empty.
    page->top()->settingsButton()->openMenu();
    settle();
    ASSERT_NE(page->top()->settingsButton()->menu(), nullptr);
    EXPECT_TRUE(page->top()->settingsButton()->menu()->findChildren<QWidget*>(QStringLiteral("menuRow")).isEmpty());
    page->top()->settingsButton()->closeMenu();

    // A disabled entry only closes the menu; "extended" switches the cards in place.
    page->top()->dashboardButton()->openMenu();
    settle();
    ASSERT_NE(menuRow("essential"), nullptr);
    tap(menuRow("essential"));
    EXPECT_FALSE(page->top()->dashboardButton()->isOpen());
    EXPECT_EQ(cardTypes(), QStringList({"sign", "verify"}));
    page->top()->dashboardButton()->openMenu();
    settle();
    tap(menuRow("extended"));
    EXPECT_EQ(cardTypes(), QStringList({"sign", "verify", "send"}));

    // The preferences need a workspace machine, which the dashboard lacks: the popup closes and
    // the tap ends there, with one FINE line.
    page->top()->dashboardButton()->openMenu();
    settle();
    const AuthStatePtr before = bloc->state();
    tap(menuRow("settings"));
    EXPECT_FALSE(page->top()->dashboardButton()->isOpen());
    EXPECT_EQ(log.containing(QStringLiteral("MENU.NO.RECEIVER: settings")).size(), 1);
    EXPECT_EQ(bloc->state(), before);
    EXPECT_EQ(cardTypes(), QStringList({"sign", "verify", "send"}));

    // "hidden" goes to the login machine, which signs the user into the workspace.
    page->top()->dashboardButton()->openMenu();
    settle();
    tap(menuRow("hidden"));
    EXPECT_EQ(bloc->state()->authType, AuthStateType::success);
    EXPECT_EQ(SignerSettings::instance().dashKey, "hidden");

    // A language goes to the login machine.
    page->top()->languageButton()->openMenu();
    settle();
    tap(menuRow("auth.en"));
    run(50);
    EXPECT_EQ(LocaleService::instance().language(), LanguageTypes::english);

    page->top()->dashboardButton()->openMenu();
    settle();
    tap(menuRow("logout"));
    run(50);
    EXPECT_EQ(bloc->state()->authType, AuthStateType::edit);
}

TEST_F(DashPageTest, BelowFiveHundredSeventySixPixelsTheNarrowLayout) {
    SignerSettings::instance().dashKey = QStringLiteral("extended");
    openPage();
    EXPECT_FALSE(page->narrow());
    EXPECT_EQ(page->top()->height(), 50);
    // At 1200 x 800 the two rows of cards 300 high fit below the bar: nothing scrolls. A card
    // is its half of the row less half the gutter; the third, alone in its row, is the whole half.
    EXPECT_FALSE(page->findChild<QScrollArea*>()->verticalScrollBar()->isVisible());
    const QList<UploadCard*> cards = page->body()->cards();
    ASSERT_EQ(cards.size(), 3);
    const int half = cards.first()->parentWidget()->width() / 2;
    EXPECT_EQ(cards[0]->size(), QSize(half - 12, 300));
    EXPECT_EQ(cards[1]->x() - cards[0]->geometry().right() - 1, 24);
    EXPECT_EQ(cards[2]->size(), QSize(half, 300));
    EXPECT_EQ(cards[2]->y() - cards[0]->geometry().bottom() - 1, 24);
    EXPECT_EQ(cards[0]->mapTo(page->body(), QPoint()).y(), 24 + 58);
    resizeWindow(page, 575, 800);
    EXPECT_TRUE(page->narrow());
    EXPECT_EQ(page->top()->height(), 90);
    ASSERT_EQ(page->body()->cards().size(), 3);
    // The cards start at the top of the body, whatever room is left below them.
    EXPECT_EQ(page->body()->cards().first()->mapTo(page->body(), QPoint()).y(), 24 + 68);
    EXPECT_EQ(page->body()->cards().first()->card().cardHeight, 100);
    EXPECT_EQ(page->body()->cards().first()->width(), page->body()->cards().last()->width());
    resizeWindow(page, 576, 800);
    EXPECT_FALSE(page->narrow());
}

// Too low for their column, the narrow cards keep every part whole: the subtitle ends at a whole
// line (with an ellipsis when cut) inside the card, and the button lies inside it, reachable.
TEST_F(DashPageTest, TheLowNarrowCardsCutTheirSubtitleAtAWholeLineAndKeepTheirButton) {
    SignerSettings::instance().dashKey = QStringLiteral("extended");
    openPage();
    for (int width : {575, 360}) {
        SCOPED_TRACE(width);
        resizeWindow(page, width, 800);
        const QList<UploadCard*> cards = page->body()->cards();
        ASSERT_EQ(cards.size(), 3);
        for (UploadCard* card : cards) {
            ASSERT_EQ(card->height(), 100);
            auto* sub = card->findChild<MyText*>(QStringLiteral("cardSubtitle"));
            ASSERT_NE(sub, nullptr);
            const QRect subBox(sub->mapTo(card, QPoint()), sub->size());
            const QStringList lines = sub->lines(sub->width());
            EXPECT_TRUE(card->rect().contains(subBox)) << subBox.y() << "+" << subBox.height();
            EXPECT_GE(sub->height(), int(lines.size() * sub->lineHeight())) << lines.join('|').toStdString();
            if (lines.join(QString()).remove(QLatin1Char(' ')) != sub->text().remove(QLatin1Char(' '))) {
                EXPECT_TRUE(lines.last().endsWith(QChar(0x2026))) << lines.join('|').toStdString();
            }
            QWidget* button = card->button();
            EXPECT_TRUE(button->isVisible());
            EXPECT_TRUE(card->rect().contains(QRect(button->mapTo(card, QPoint()), button->size())));
        }
    }
    // Cards with room keep the column: icon, texts, button, one under the other.
    resizeWindow(page, 1200, 800);
    UploadCard* tall = page->body()->cards().first();
    EXPECT_GT(tall->button()->mapTo(tall, QPoint()).y(), tall->tapArea()->mapTo(tall, QPoint()).y());
}

// Each card takes floor(row x span / 12) of the row between the side margins (50, narrow 25) and
// the right margin of 10, less half the gutter on each side it shares with a neighbour: a card
// alone in its row keeps its whole share. The scroll bar, when the cards pass the page's height,
// takes nothing from them.
TEST_F(DashPageTest, CardWidthsAtTheBreakpoints) {
    SignerSettings::instance().dashKey = QStringLiteral("extended");
    openPage();
    const struct {
        int window;
        bool scrolls;
        QList<int> widths;
        QList<int> lefts;
    } cases[] = {
        {575, false, {515, 515, 515}, {25, 25, 25}},  // narrow: one card a row
        {576, true, {466, 466, 466}, {50, 50, 50}},   // wide, the whole row below 768
        {767, true, {657, 657, 657}, {50, 50, 50}},
        {768, false, {317, 317, 329}, {50, 391, 50}},  // half a row from 768 up
        {1199, false, {532, 532, 544}, {50, 606, 50}},
        {1200, false, {533, 533, 545}, {50, 607, 50}},
        {1400, false, {633, 633, 645}, {50, 707, 50}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window);
        resizeWindow(page, c.window, 800);
        EXPECT_EQ(page->findChild<QScrollArea*>()->verticalScrollBar()->isVisible(), c.scrolls);
        const QList<UploadCard*> cards = page->body()->cards();
        ASSERT_EQ(cards.size(), 3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(cards[i]->width(), c.widths[i]) << i;
            EXPECT_EQ(cards[i]->mapTo(page, QPoint()).x(), c.lefts[i]) << i;
        }
    }
}

// The extended dashboard wide, one card a row and narrow, its dashboard menu and its notifications, in both
// languages and both themes. The cards and the notifications have fixed texts, whatever the language:
// their pictures carry no language in their names, and the English page draws them as the Italian did.
TEST_F(DashPageTest, Screenshots) {
    QHash<QString, QImage> fixed;
    inEveryLook([&](LanguageTypes language, bool dark, const QString& suffix) {
        auto shot = [&](const char* what) {
            const QString name = themed(QLatin1String(what), dark);
            if (language == LanguageTypes::italiano) {
                saveShot(name);
                fixed[name] = window->grab().toImage();
            } else {
                EXPECT_EQ(window->grab().toImage(), fixed.value(name)) << name.toStdString();
            }
        };
        SignerSettings::instance().dashKey = QStringLiteral("extended");
        window->resize(1200, 800);
        openPage();
        shot("dashboard-wide");
        page->top()->dashboardButton()->openMenu();
        settle();
        saveShot(QStringLiteral("dashboard-menu") + suffix);
        page->top()->dashboardButton()->closeMenu();
        page->top()->notificationsButton()->openMenu();
        settle();
        shot("dashboard-notifications");
        page->top()->notificationsButton()->closeMenu();
        resizeWindow(page, 700, 800);
        shot("dashboard-one-a-row");
        resizeWindow(page, 575, 800);
        shot("dashboard-narrow");
        delete page;
        page = nullptr;
        settle();
    });
}

}  // namespace
