#include "../../view/omni_fixture.h"

#include "auth/bloc/auth_bloc.h"
#include "auth/bloc/auth_events.h"
#include "core/locale_service.h"
#include "core/models/signer.h"
#include "omni/bloc/layout_page.h"
#include "omni/bloc/web_menus.h"
#include "omni/panels/anonymous/anonymous_login_modal_controller.h"
#include "omni/panels/global_menu/web_global_pref.h"
#include "omni/view/web_page.h"
#include "widgets/custom_tooltip.h"
#include "widgets/my_text.h"

#include "fake_auth_services.h"
#include "test_output.h"
#include "theme/text_style.h"
#include "theme_fixture.h"

#include <QRegularExpression>
#include <QTest>

namespace {

// Keeps the events the menu sends to the login machine.
class RecordingAuthBloc : public AuthBloc {
public:
    RecordingAuthBloc()
        : AuthBloc(fakeAuthServices(std::make_shared<FakeAuthRepository>(), std::make_shared<FakeAuthStore>())) {}
    void add(DashEventPtr event) override { events.push_back(std::move(event)); }
    std::vector<DashEventPtr> events;
};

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
        auto name = [](const DashEventPtr& e) {
            const DashEvent& event = *e;
            return QString::fromLatin1(typeid(event).name()).remove(QRegularExpression("^\\d+"));
        };
        for (const auto& e : bloc.events)
            sent << QStringLiteral("omni:") + name(e);
        for (const auto& e : auth.events)
            sent << QStringLiteral("auth:") + name(e);
        return sent;
    }
    void leave(QWidget* card, QEvent::Type type) {
        QEvent event(type);
        QApplication::sendEvent(card, &event);
        settle();
    }
    int hides() const { return static_cast<int>(bloc.of<OnHideGlobalPreferenceEvent>().size()); }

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
        // The tour entry carries no event: the page hides the menu before the tour.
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
    // The disabled entries have ".dis" texts: grey, weight 500, under the ".dis" tooltip.
    for (const char* key : {"preferences", "logout"}) {
        EXPECT_EQ(label(key)->style().color, WebMenuItem::C_DISABLE) << key;
        EXPECT_EQ(label(key)->style().fontWeight, MyTextStyle::fontWeightFor(500)) << key;
        ASSERT_NE(CustomTooltip::of(label(key)), nullptr) << key;
        EXPECT_FALSE(CustomTooltip::of(label(key))->text().isEmpty()) << key;
    }
    EXPECT_EQ(CustomTooltip::of(label("logout"))->text(),
              LocaleService::instance().translate(QStringLiteral("menu.web.global.logout.tooltip.dis")));
    page.reset();
    Signer::instance().anonymous = false;
    openMenu();
    // The enabled logout has a tooltip text: its label carries the ".dis" tooltip, weight 500.
    EXPECT_EQ(label("logout")->style().fontWeight, MyTextStyle::fontWeightFor(500));
    EXPECT_EQ(label("logout")->style().color, 0xFF761805u);
    ASSERT_NE(CustomTooltip::of(label("logout")), nullptr);
    EXPECT_EQ(CustomTooltip::of(label("logout"))->textWidth(), 220);
    EXPECT_EQ(CustomTooltip::of(label("logout"))->margin(), QMargins(20, 2, 0, 0));
    EXPECT_EQ(label("settings")->style().fontWeight, MyTextStyle::fontWeightFor(600));
    EXPECT_EQ(label("settings")->style().size, 16);
    EXPECT_EQ(row("login"), nullptr);
}

// The menu signed in and anonymous, in both languages, at 1200 x 800.
TEST_F(WebGlobalPrefTest, Screenshots) {
    const StartUpLook look;
    for (LanguageTypes language : {LanguageTypes::italiano, LanguageTypes::english}) {
        LocaleService::instance().changeNow(language);
        for (bool anonymous : {false, true}) {
            Signer::instance().anonymous = anonymous;
            openMenu();
            const QString name = QStringLiteral("global-menu-") +
                                 (anonymous ? QStringLiteral("anonymous-") : QStringLiteral("signed-in-")) +
                                 languageCode(language) + QStringLiteral(".png");
            EXPECT_TRUE(page->grab().save(testOutputPath(name))) << name.toStdString();
            // The tooltip of the preferences entry: its ".dis" text, signed in or not.
            CustomTooltip* tip = CustomTooltip::of(row(QStringLiteral("preferences"))->findChild<MyText*>());
            ASSERT_NE(tip, nullptr);
            tip->showNow();
            QString tipName = name;
            EXPECT_TRUE(page->grab().save(testOutputPath(tipName.replace(".png", "-tooltip.png"))));
            page.reset();
        }
    }
}

}  // namespace
