#include "../../view/omni_fixture.h"

#include "auth/bloc/auth_bloc.h"
#include "auth/bloc/auth_events.h"
#include "core/locale_service.h"
#include "core/models/signer.h"
#include "omni/bloc/layout_page.h"
#include "omni/bloc/web_menus.h"
#include "omni/panels/anonymous/anonymous_login_modal_controller.h"
#include "omni/panels/global_menu/web_global_pref.h"
#include "omni/tour/bubble_card.h"
#include "omni/tour/tour_controller.h"
#include "omni/tour/tour_overlay.h"
#include "omni/tour/tour_registry.h"
#include "omni/tour/web_tours.h"
#include "omni/view/web_page.h"
#include "widgets/custom_tooltip.h"
#include "widgets/my_text.h"

#include "recording_auth_bloc.h"
#include "screenshot.h"
#include "test_output.h"
#include "theme/app_theme.h"
#include "theme/text_style.h"
#include "theme/theme_roles.h"
#include "theme_fixture.h"
#include "virtual_time.h"

#include <QTest>

namespace {

class WebGlobalPrefTest : public ViewerTest {
protected:
    void SetUp() override {
        ViewerTest::SetUp();
        LayoutPage::resetInstance();
        WebMenus::resetInstance();
    }
    void TearDown() override {
        page.reset();
        Signer::instance().anonymous = false;
        AnonymousLoginModalController::resetInstance();
        LocaleService::resetInstance();
        LayoutPage::resetInstance();
        WebMenus::resetInstance();
        ViewerTest::TearDown();
    }

    // A workspace page of that size with its global menu open.
    WebGlobalPref* openMenu(QSize size = QSize(1200, 800)) {
        QCursor::setPos(-100, -100);
        page = std::make_unique<WebPage>(nullptr, &bloc);
        AuthBloc::provide(page.get(), &auth);
        page->resize(size);
        page->show();
        QCoreApplication::processEvents();
        showState();
        return menu();
    }
    void showState() {
        bloc.emitNew(updatedState<GlobalPreferenceShowState>());
        settle();
    }
    static void settle() {
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
    }
    WebGlobalPref* menu() const { return static_cast<WebGlobalPref*>(page->layer(WebPage::globalPref)); }
    QWidget* row(const QString& key) const {
        return menu()->menuModal()->findChild<QWidget*>(QStringLiteral("menu.") + key);
    }
    // What a tap on the entry with that key sent: "omni:<event>", "auth:<event>", one per event.
    QStringList tapped(const QString& key) {
        bloc.events.clear();
        auth.events.clear();
        QWidget* target = row(key);
        EXPECT_TRUE(target) << key.toStdString();
        if (!target)
            return {};
        QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
        settle();
        QStringList sent;
        for (const auto& e : bloc.events)
            sent << QStringLiteral("omni:") + eventName(e);
        for (const auto& e : auth.events)
            sent << QStringLiteral("auth:") + eventName(e);
        return sent;
    }
    void leave(QWidget* card, QEvent::Type type) {
        QEvent event(type);
        QApplication::sendEvent(card, &event);
        settle();
    }
    int hides() const { return static_cast<int>(bloc.of<OnHideGlobalPreferenceEvent>().size()); }
    // Runs take in the light and dark start-up looks, in Italian and English, signed in and
    // anonymous, with the end of the pictures' names ("signed-in-it.png", "signed-in-it-dark.png",
    // ...), the page closed after each.
    void inEveryLook(const std::function<void(bool anonymous, const QString& suffix)>& take) {
        for (bool dark : {false, true}) {
            const StartUpLook look(dark);
            for (LanguageTypes language : {LanguageTypes::italiano, LanguageTypes::english}) {
                LocaleService::instance().changeNow(language);
                for (bool anonymous : {false, true}) {
                    SCOPED_TRACE(languageCode(language).toStdString() + (anonymous ? " anonymous" : " signed in") +
                                 (dark ? " dark" : ""));
                    Signer::instance().anonymous = anonymous;
                    take(anonymous, (anonymous ? QStringLiteral("anonymous-") : QStringLiteral("signed-in-")) +
                                        languageCode(language) + (dark ? QStringLiteral("-dark") : QString()) +
                                        QStringLiteral(".png"));
                    TourController::resetInstance();
                    WebTours::resetInstance();
                    page.reset();
                }
            }
        }
    }

    RecordingAuthBloc auth;
    std::unique_ptr<WebPage> page;
};

TEST_F(WebGlobalPrefTest, EntriesRouteByTheirKey) {
    struct Case {
        const char* key;
        bool anonymous;
        QStringList sent;
    };
    const Case cases[] = {
        {"settings", false, {"omni:OnOmniSettingsEvent"}},
        {"preferences", false, {"omni:OnShowingSignaturePreferenceEvent"}},
        {"support", false, {"omni:OnToPageSupport"}},
        {"logout", false, {"auth:OnLogoutEvent"}},
        // The tour entry carries no event: the page hides the menu and plays the tour.
        {"tour", false, {"omni:OnHideGlobalPreferenceEvent"}},
        // Disabled for an anonymous user: nothing.
        {"preferences", true, {}},
        {"logout", true, {}},
        // No event: the page hides the menu and opens the anonymous login.
        {"login", true, {"omni:OnHideGlobalPreferenceEvent"}},
        {"logo", true, {}},
        {"logo", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + (c.anonymous ? " anonymous" : " signed in"));
        Signer::instance().anonymous = c.anonymous;
        AnonymousLoginModalController::resetInstance();
        openMenu();
        EXPECT_EQ(tapped(QString::fromLatin1(c.key)), c.sent);
        EXPECT_EQ(AnonymousLoginModalController::instance().visible(), QLatin1String(c.key) == QLatin1String("login"));
        page.reset();
    }
}

TEST_F(WebGlobalPrefTest, TheRoutingTableForKeysTheModelDoesNotHold) {
    auto entry = [](const char* key, bool enabled, bool withEvent) {
        WebMenuItem item;
        item.key = QString::fromLatin1(key);
        item.enabled = enabled;
        if (withEvent)
            item.event = sharedEvent<OnLogoutEvent>();
        return WebGlobalPref::route(item);
    };
    using R = WebGlobalPref::Route;
    // Tour and login act whatever else the entry says.
    EXPECT_EQ(entry("tour", false, true), R::tour);
    EXPECT_EQ(entry("login", false, false), R::login);
    for (const char* key : {"logout", "guide", "hidden", "auth.it", "auth.en"}) {
        EXPECT_EQ(entry(key, true, true), R::auth) << key;
        EXPECT_EQ(entry(key, false, true), R::nothing) << key;
        EXPECT_EQ(entry(key, true, false), R::nothing) << key;
    }
    EXPECT_EQ(entry("preferences", true, true), R::omni);
    EXPECT_EQ(entry("anything", true, true), R::omni);
}

TEST_F(WebGlobalPrefTest, OneHidePerLeaveOfTheCardAndNoneWithoutAnEnter) {
    WebGlobalPref* panel = openMenu();
    ASSERT_TRUE(panel->isVisible());
    QWidget* card = panel->menuModal();
    EXPECT_EQ(card->geometry(), QRect(0, qRound(LayoutPage::instance().globalMenuTop), 200,
                                      qRound(LayoutPage::instance().globalMenuHeight)));
    bloc.events.clear();
    // Opened with the pointer outside: a leave without an enter keeps it open.
    leave(card, QEvent::Leave);
    EXPECT_EQ(hides(), 0);
    leave(card, QEvent::Enter);
    EXPECT_TRUE(panel->pointerInside());
    leave(card, QEvent::Leave);
    EXPECT_EQ(hides(), 1);
    leave(card, QEvent::Leave);
    EXPECT_EQ(hides(), 1);

    // A press on the card is not one on the veil; the veil hides the menu.
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(100, card->height() - 2));
    settle();
    EXPECT_EQ(hides(), 1);
    QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(600, 400));
    settle();
    EXPECT_EQ(hides(), 2);

    // The menu goes while the pointer is on it: its leave sends nothing.
    leave(card, QEvent::Enter);
    bloc.emitNew(updatedState<GlobalPreferenceHiddenState>());
    settle();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(panel->pointerInside());
    leave(card, QEvent::Leave);
    EXPECT_EQ(hides(), 2);
    // Any other state closes it too.
    showState();
    EXPECT_TRUE(panel->isVisible());
    bloc.emitNew(updatedState<LoadedState>());
    settle();
    EXPECT_FALSE(panel->isVisible());
}

TEST_F(WebGlobalPrefTest, LabelsAndTooltipsOfTheEntries) {
    const StartUpLook look;
    LocaleService::instance().changeNow(LanguageTypes::english);
    Signer::instance().anonymous = true;
    openMenu();
    auto label = [&](const char* key) { return row(QString::fromLatin1(key))->findChild<MyText*>(); };
    // The disabled entries have ".dis" texts: grey, fainter than the enabled ones yet readable,
    // weight 500, under the ".dis" tooltip.
    const QRgb card = AppTheme::theme().cardColor;
    const double enabled = ThemeRoles::contrast(label("settings")->style().color, card);
    for (const char* key : {"preferences", "logout"}) {
        const double faint = ThemeRoles::contrast(label(key)->style().color, card);
        EXPECT_GE(faint, 3.0) << key;
        EXPECT_LT(faint, enabled - 1) << key;
        EXPECT_EQ(label(key)->style().fontWeight, MyTextStyle::fontWeightFor(500)) << key;
        ASSERT_NE(CustomTooltip::of(label(key)), nullptr) << key;
        EXPECT_FALSE(CustomTooltip::of(label(key))->text().isEmpty()) << key;
    }
    EXPECT_EQ(CustomTooltip::of(label("logout"))->text(),
              LocaleService::instance().translate(QStringLiteral("menu.web.global.logout.tooltip.dis")));
    page.reset();
    Signer::instance().anonymous = false;
    openMenu();
    // The enabled entries with a tooltip text carry their base tooltip, weight 500: a signed-in
    // user is not told they are available once signed in.
    EXPECT_EQ(label("logout")->style().fontWeight, MyTextStyle::fontWeightFor(500));
    EXPECT_EQ(label("logout")->style().color, 0xFF761805u);
    ASSERT_NE(CustomTooltip::of(label("logout")), nullptr);
    for (const auto& [key, tip] : {std::pair{"preferences", "menu.web.global.signatures.tooltip"},
                                   std::pair{"logout", "menu.web.global.logout.tooltip"}}) {
        ASSERT_NE(CustomTooltip::of(label(key)), nullptr) << key;
        EXPECT_EQ(CustomTooltip::of(label(key))->text(), LocaleService::instance().translate(QLatin1String(tip)))
            << key;
    }
    EXPECT_EQ(CustomTooltip::of(label("logout"))->textWidth(), 220);
    EXPECT_EQ(CustomTooltip::of(label("logout"))->margin(), QMargins(20, 2, 0, 0));
    EXPECT_EQ(label("settings")->style().fontWeight, MyTextStyle::fontWeightFor(600));
    EXPECT_EQ(label("settings")->style().size, 16);
    EXPECT_EQ(row("login"), nullptr);
}

// Every label is whole on one line in its row: the texts fit the card's 200.
TEST_F(WebGlobalPrefTest, EveryLabelIsWholeOnOneLine) {
    inEveryLook([this](bool, const QString&) {
        openMenu();
        const QList<MyText*> labels = menu()->menuModal()->findChildren<MyText*>();
        ASSERT_GE(labels.size(), 5);
        for (MyText* label : labels) {
            SCOPED_TRACE(label->text().toStdString());
            EXPECT_EQ(label->lines(label->width()), QStringList{label->text()});
            // Inside the card, left of its border.
            const QRect inCard(label->mapTo(menu()->menuModal(), QPoint(0, 0)), label->size());
            EXPECT_LE(inCard.right(), WebGlobalPref::kWidth - 2);
        }
    });
}

TEST_F(WebGlobalPrefTest, EachItemRowIsTheTourTargetOfItsKey) {
    const std::pair<const char*, const char*> targets[] = {{"settings", "web.settings"},
                                                           {"preferences", "web.graph"},
                                                           {"support", "web.faq"},
                                                           {"login", "web.login"},
                                                           {"logout", "web.exit"}};
    for (bool anonymous : {false, true}) {
        SCOPED_TRACE(anonymous ? "anonymous" : "signed in");
        Signer::instance().anonymous = anonymous;
        openMenu();
        for (const auto& [key, id] : targets) {
            const auto handle = TourRegistry::instance().handle(QLatin1String(id));
            // Only an anonymous user has the "login" row.
            if (!row(QLatin1String(key))) {
                EXPECT_FALSE(anonymous) << key;
                EXPECT_FALSE(handle) << id;
                continue;
            }
            ASSERT_TRUE(handle) << id;
            EXPECT_EQ(handle->key.data(), row(QLatin1String(key))) << id;
            EXPECT_EQ(handle->step, WebTours::stepFor(QLatin1String(id))) << id;
        }
        EXPECT_EQ(TourRegistry::instance().handle(QStringLiteral("web.graph"))->step->textKey,
                  anonymous ? "onboard.web.graph.anonymous" : "onboard.web.graph");
        // The other rows, the logo among them, are no targets.
        for (const char* key : {"tour", "logo"})
            EXPECT_EQ(TourTarget::of(row(QLatin1String(key))), nullptr) << key;
        // A hidden menu's rows are not there for a tour.
        bloc.emitNew(updatedState<GlobalPreferenceHiddenState>());
        settle();
        EXPECT_FALSE(TourRegistry::instance().handle(QStringLiteral("web.settings")));
        page.reset();
        EXPECT_FALSE(TourRegistry::instance().handle(QStringLiteral("web.settings")));
    }
}

// The workspace tour played from the menu's tour entry, through the menu's own rows, on virtual
// time. The test stands in for the machine: it shows and hides the menu as asked.
class WebGlobalPrefTourTest : public WebGlobalPrefTest {
protected:
    void SetUp() override {
        WebGlobalPrefTest::SetUp();
        Signer& signer = Signer::instance();
        signer.emptyTourPending = signer.docTourPending = signer.settingTourPending = false;
    }
    static TourController& controller() { return TourController::instance(); }
    // Lets virtual time run until the controller has settled, showing the menu when it is asked for.
    void settleTour() {
        ASSERT_TRUE(spinUntil([] { return !controller().busy(); }, 20000, [this] { step(10); }));
        settle();
    }
    void step(qint64 ms) {
        time.advance(ms);
        const int shows = static_cast<int>(bloc.of<OnShowingGlobalPreferenceEvent>().size());
        if (shows > shown_) {
            shown_ = shows;
            showState();
        }
        settle();
    }
    // The spotlight is the row with a margin of 6.
    void expectOnRow(const char* key) {
        QWidget* r = row(QLatin1String(key));
        ASSERT_NE(r, nullptr) << key;
        ASSERT_NE(controller().overlay(), nullptr);
        EXPECT_EQ(controller().overlay()->hole(),
                  QRectF(QRect(r->mapTo(page.get(), QPoint(0, 0)), r->size())).marginsAdded(QMarginsF(6, 6, 6, 6)))
            << key;
    }
    // Taps the tour entry and moves on to the first menu step.
    void startFromTheMenu() {
        bloc.events.clear();
        shown_ = 0;
        QTest::mouseClick(row(QStringLiteral("tour")), Qt::LeftButton, {},
                          row(QStringLiteral("tour"))->rect().center());
        settle();
        bloc.emitNew(updatedState<GlobalPreferenceHiddenState>());
        settleTour();
        ASSERT_EQ(controller().tour(), WebTours::emptyTour());
        ASSERT_EQ(controller().currentId(), "web.header");
        controller().next();
        settleTour();
    }

    VirtualTime time;
    int shown_ = 0;
};

TEST_F(WebGlobalPrefTourTest, TheTourEntryPlaysTheWorkspaceTourThroughTheMenuRows) {
    for (bool anonymous : {false, true}) {
        SCOPED_TRACE(anonymous ? "anonymous" : "signed in");
        Signer::instance().anonymous = anonymous;
        openMenu();
        startFromTheMenu();
        EXPECT_EQ(hides(), 1);
        const std::pair<const char*, const char*> steps[] = {{"web.settings", "settings"},
                                                             {"web.graph", "preferences"},
                                                             {"web.faq", "support"},
                                                             {"web.login", "login"},
                                                             {"web.exit", "logout"}};
        for (const auto& [id, key] : steps) {
            // A signed-in user's tour passes over the missing "login" row.
            if (!anonymous && QLatin1String(id) == QLatin1String("web.login"))
                continue;
            ASSERT_EQ(controller().currentId(), id);
            expectOnRow(key);
            EXPECT_TRUE(menu()->isVisible());
            if (QLatin1String(id) != QLatin1String("web.exit")) {
                controller().next();
                settleTour();
            }
        }
        // One opening for all the rows; closed 200 ms after the last one is left.
        EXPECT_EQ(bloc.of<OnShowingGlobalPreferenceEvent>().size(), 1u);
        controller().next();
        settleTour();
        EXPECT_FALSE(controller().running());
        EXPECT_EQ(hides(), 1);
        time.advance(200);
        EXPECT_EQ(hides(), 2);
        TourController::resetInstance();
        WebTours::resetInstance();
        page.reset();
    }
}

// A menu step of the tour, signed in and anonymous, in both languages.
TEST_F(WebGlobalPrefTourTest, ScreenshotsOfAMenuStep) {
    inEveryLook([this](bool anonymous, const QString& suffix) {
        openMenu();
        startFromTheMenu();
        controller().next();
        settleTour();
        ASSERT_EQ(controller().currentId(), "web.graph");
        expectOnRow("preferences");
        const MyText* said = controller().overlay()->bubble()->text();
        EXPECT_EQ(said->text(),
                  LocaleService::instance().translate(anonymous ? "onboard.web.graph.anonymous" : "onboard.web.graph"));
        // The bubble holds the whole text, though the step before had a shorter one.
        EXPECT_EQ(said->height(), said->heightForWidth(said->width()));
        // The switch's label reads on the white card in the dark look too.
        EXPECT_LT(qGray(controller().overlay()->bubble()->switchLabel()->style().color), 80) << suffix.toStdString();
        keepScreenshot(*page, QStringLiteral("tour-global-menu-graph-") + suffix);
    });
}

// The menu signed in and anonymous, in both languages, at 1200 x 800.
TEST_F(WebGlobalPrefTest, Screenshots) {
    inEveryLook([this](bool, const QString& suffix) {
        openMenu();
        keepScreenshot(*page, QStringLiteral("global-menu-") + suffix);
        // The tooltip of the preferences entry: its ".dis" text for an anonymous user only.
        CustomTooltip* tip = CustomTooltip::of(row(QStringLiteral("preferences"))->findChild<MyText*>());
        ASSERT_NE(tip, nullptr);
        tip->showNow();
        keepScreenshot(*page, QStringLiteral("global-menu-") + QString(suffix).replace(".png", "-tooltip.png"));
    });
}

}  // namespace
