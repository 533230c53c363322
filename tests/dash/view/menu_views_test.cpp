/*
 * Opens the menus built by authMenu and dashMenu in a real window, clicks their rows and checks
 * which machine gets the event. The fixture offers two recording machines on a page; show() opens
 * a menu through a popup button, tap() clicks a row and returns what the machines recorded, and
 * closer() counts the requests to close. The remaining tests use the same window to check the tour
 * targets, the fit of the labels and the turned icon. Most of them delete one menu before showing
 * the next, since rows are found by name and tour targets by id.
 */
#include "../../omni/view/omni_fixture.h"

#include "auth/bloc/auth_menus.h"
#include "core/locale_service.h"
#include "dash/view/menu_views.h"
#include "omni/tour/tour_registry.h"
#include "platform/bloc/menu_events.h"
#include "widgets/custom_popup_menu.h"
#include "widgets/my_text.h"

#include "log_capture.h"
#include "recording_auth_bloc.h"
#include "screenshot.h"
#include "test_output.h"
#include "theme_fixture.h"

#include <QLabel>
#include <QTest>

namespace {

// A plain window holding a page that provides both machines, as the program's window holds the
// shell: a menu opens from a popup button on the page, as a layer of the window.
class MenuViewsTest : public ::testing::Test {
protected:
    // The machines are given to the page, which is a sibling of an open menu and not its ancestor:
    // show() checks that the menu's parent is the window.
    MenuViewsTest() {
        OmniBloc::provide(&page, &omni);
        AuthBloc::provide(&page, &auth);
        window.resize(400, 700);
        page.setGeometry(window.rect());
    }
    QWidget* show(QWidget* menu) {
        window.show();
        CustomPopupMenuOptions o;
        // The builder hands over the widget made by the caller instead of creating one, so each
        // opener serves for a single opening.
        o.menuBuilder = [menu](QWidget*) { return menu; };
        // The assignment destroys the opener of the previous menu, so a test can show several
        // menus in turn.
        opener = std::make_unique<CustomPopupMenu>(new QWidget, o, &page);
        opener->show();
        opener->openMenu();
        EXPECT_EQ(menu->parentWidget(), &window);
        // Several rounds, because handling one event can post another, such as a layout request;
        // sizes and click positions are read only after that.
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
        return menu;
    }
    // The counter also grows if something other than the tap closes the menu, so tests set closes
    // to 0 after show() and before the tap.
    std::function<void()> closer() {
        return [this] { ++closes; };
    }
    // Rows are found by their object name, "menu." plus the key; the result is null when there is
    // no such row.
    static QWidget* rowOf(QWidget* menu, const QString& key) {
        return menu->findChild<QWidget*>(QStringLiteral("menu.") + key);
    }
    // What a tap on the row sent: "auth:<event>" or "omni:<event>".
    QStringList tap(QWidget* menu, const QString& key) {
        // Both records are emptied first, so the result holds this tap alone.
        omni.events.clear();
        auth.events.clear();
        QWidget* row = rowOf(menu, key);
        EXPECT_NE(row, nullptr) << key.toStdString();
        // EXPECT_NE reports the missing row but does not stop the function, so the null pointer
        // must not reach the click.
        if (!row)
            return {};
        QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
        QStringList sent;
        // The result is grouped by machine, login events first; it does not tell the order in
        // which the two machines were called.
        for (const auto& e : auth.events)
            sent << QStringLiteral("auth:") + eventName(e);
        for (const auto& e : omni.events)
            sent << QStringLiteral("omni:") + eventName(e);
        return sent;
    }
    static QString idOf(const QWidget* widget) {
        const TourTarget* target = TourTarget::of(widget);
        return target ? target->id() : QString();
    }

    // Members are destroyed in reverse order, and the order here matters: the opener goes before
    // the page it sits on, the page before its parent window, which would otherwise delete a child
    // that is not on the heap, and the machines outlive the widgets.
    const StartUpLook look;
    RecordingBloc omni;
    RecordingAuthBloc auth;
    int closes = 0;
    QWidget window;
    QWidget page{&window};
    std::unique_ptr<CustomPopupMenu> opener;
};

// Every key gets the same default event, so a difference in where it arrives can only come from
// the key.
AuthMenuStruct authItem(const char* key, DashEventPtr event = sharedEvent<OnLogoutEvent>()) {
    AuthMenuStruct item(AuthMenuStructType::item);
    item.key = QString::fromLatin1(key);
    item.label = item.key.value();
    item.event = std::move(event);
    return item;
}

// As authItem, but an entry can also be disabled.
MenuStruct dashItem(const char* key, bool enabled = true, DashEventPtr event = sharedEvent<OnLogoutEvent>()) {
    MenuStruct item(MenuStructType::item);
    item.key = QString::fromLatin1(key);
    item.label = item.key;
    item.enabled = enabled;
    item.event = std::move(event);
    return item;
}

TEST_F(MenuViewsTest, TheLoginMenuSendsEachKeyToItsMachineAndAlwaysCloses) {
    const struct {
        const char* key;
        bool withEvent;
        QStringList sent;
    } cases[] = {
        {"auth.it", true, {"auth:OnLogoutEvent"}},
        {"auth.en", true, {"auth:OnLogoutEvent"}},
        {"settings", true, {"auth:OnLogoutEvent"}},
        {"support", true, {"auth:OnLogoutEvent"}},
        {"password", true, {"auth:OnLogoutEvent"}},
        {"guide", true, {"auth:OnLogoutEvent"}},
        // Not one of the login menu's own keys, though the dashboard sends it to the login machine.
        {"logout", true, {"omni:OnLogoutEvent"}},
        {"other", true, {"omni:OnLogoutEvent"}},
        {"support", false, {}},
    };
    // A row without an event sends nothing and still closes the menu once, as the last case shows.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        QWidget* menu =
            show(authMenu({authItem(c.key, c.withEvent ? sharedEvent<OnLogoutEvent>() : nullptr)}, closer(), 180));
        closes = 0;
        EXPECT_EQ(tap(menu, QString::fromLatin1(c.key)), c.sent);
        EXPECT_EQ(closes, 1);
        delete menu;
    }
}

TEST_F(MenuViewsTest, TheDashboardMenuSendsOnlyEnabledEntriesAndLogsWhatNoMachineTakes) {
    QStringList toOther;
    bool otherTakes = true;
    // The sink's result says whether it took the entry. It captures otherTakes by reference, so
    // the same sink can refuse entries later in the test.
    const MenuSink other = [&](const QString& key, DashEventPtr) {
        toOther << key;
        return otherTakes;
    };
    const struct {
        const char* key;
        bool enabled;
        bool withEvent;
        QStringList sent;
        QStringList toOther;
    } cases[] = {
        {"logout", true, true, {"auth:OnLogoutEvent"}, {}},
        {"guide", true, true, {"auth:OnLogoutEvent"}, {}},
        {"hidden", true, true, {"auth:OnLogoutEvent"}, {}},
        {"auth.it", true, true, {"auth:OnLogoutEvent"}, {}},
        {"auth.en", true, true, {"auth:OnLogoutEvent"}, {}},
        {"extended", true, true, {}, {"extended"}},
        {"logout", false, true, {}, {}},
        {"extended", false, true, {}, {}},
        {"logout", true, false, {}, {}},
        {"extended", true, false, {}, {}},
    };
    // Login keys go to the login machine and never reach the sink; "extended" goes to the sink
    // alone. A disabled entry, or one without an event, reaches neither, but the menu closes
    // exactly once in each case.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + (c.enabled ? "" : " disabled") + (c.withEvent ? "" : " without event"));
        QWidget* menu = show(dashMenu(
            {dashItem(c.key, c.enabled, c.withEvent ? sharedEvent<OnLogoutEvent>() : nullptr)}, closer(), 230, other));
        closes = 0;
        toOther.clear();
        EXPECT_EQ(tap(menu, QString::fromLatin1(c.key)), c.sent);
        EXPECT_EQ(toOther, c.toOther);
        EXPECT_EQ(closes, 1);
        delete menu;
    }

    // Without a sink, the workspace machine above the menu takes the rest.
    QWidget* menu = show(dashMenu({dashItem("settings")}, closer(), 230));
    EXPECT_EQ(tap(menu, QStringLiteral("settings")), QStringList{"omni:OnLogoutEvent"});
    delete menu;

    // Nothing takes it: the popup closes, with one FINE line.
    LogCapture log;
    otherTakes = false;
    menu = show(dashMenu({dashItem("extended")}, closer(), 230, other));
    EXPECT_TRUE(tap(menu, QStringLiteral("extended")).isEmpty());
    delete menu;
    // This window provides no machine and the menu gets no sink, so nothing can take "settings".
    QWidget alone;
    menu = dashMenu({dashItem("settings")}, closer(), 230, {}, &alone);
    alone.show();
    menu->show();
    // Without a position the click lands on the centre of the row.
    QTest::mouseClick(rowOf(menu, QStringLiteral("settings")), Qt::LeftButton);
    const auto lines = log.containing(QStringLiteral("MENU.NO.RECEIVER: "), LogLevel::FINE);
    // One line for "extended", refused by the sink, and one for "settings", which had no machine.
    EXPECT_EQ(lines.size(), 2) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(log.containing(QStringLiteral("MENU.NO.RECEIVER: settings")).size(), 1);
}

TEST_F(MenuViewsTest, TheLoginMenuRowsAreTourTargetsOnlyWithTheirSteps) {
    AuthMenus::reset();
    const QList<AuthMenuStruct>& items = AuthMenus::instance().menu;
    ASSERT_NE(rowOf(show(authMenu(items, {}, 180)), QStringLiteral("password")), nullptr);
    // Each step is an object of its own, so comparing pointers below proves that the right step
    // reached the right row.
    auto step = [](const char* text) {
        auto s = std::make_shared<TourStep>();
        s->textKey = QString::fromLatin1(text);
        return TourStepPtr(s);
    };
    const AuthMenuTourSteps all{step("lang"), step("sett"), step("faq"), step("recovery")};

    QWidget* menu = show(authMenu(items, {}, 180, all));
    const std::tuple<const char*, const char*, TourStepPtr> rows[] = {{"settings", "auth.sett", all.sett},
                                                                      {"support", "auth.faq", all.faq},
                                                                      {"password", "auth.recovery", all.recovery}};
    for (const auto& [key, id, s] : rows) {
        const auto handle = TourRegistry::instance().handle(QLatin1String(id));
        ASSERT_TRUE(handle) << id;
        // The handle must point at the row widget itself, not at a label or a wrapper around it.
        EXPECT_EQ(handle->key.data(), rowOf(menu, QLatin1String(key))) << id;
        EXPECT_EQ(handle->step, s) << id;
    }
    // The language title and rows, before the first divider, are one target, shown first.
    const auto lang = TourRegistry::instance().handle(QStringLiteral("auth.lang"));
    ASSERT_TRUE(lang);
    EXPECT_EQ(lang->step, all.lang);
    QWidget* group = lang->key.data();
    for (const char* key : {"auth.en", "auth.it"})
        EXPECT_TRUE(group->isAncestorOf(rowOf(menu, QLatin1String(key)))) << key;
    for (const char* key : {"settings", "support", "password"})
        EXPECT_FALSE(group->isAncestorOf(rowOf(menu, QLatin1String(key)))) << key;
    EXPECT_EQ(group->mapTo(menu, QPoint(0, 0)), QPoint(8, 8));
    // A point at y = height lies just below the group, so the strict comparison demands at least
    // one free pixel before the settings row.
    EXPECT_LT(group->mapTo(menu, QPoint(0, group->height())).y(),
              rowOf(menu, QStringLiteral("settings"))->mapTo(menu, QPoint(0, 0)).y());
    delete menu;

    // Without the language step the rows stay as they are; without the recovery step the
    // "password" row is no target. The OAuth2 page passes no step: no target at all.
    menu = show(authMenu(items, {}, 180, {nullptr, all.sett, all.faq, nullptr}));
    // The previous menu had registered both ids; finding neither now also shows that its targets
    // left the registry when it was deleted.
    EXPECT_FALSE(TourRegistry::instance().handle(QStringLiteral("auth.lang")));
    EXPECT_FALSE(TourRegistry::instance().handle(QStringLiteral("auth.recovery")));
    EXPECT_EQ(idOf(rowOf(menu, QStringLiteral("password"))), QString());
    EXPECT_EQ(idOf(rowOf(menu, QStringLiteral("settings"))), "auth.sett");
    // A shared parent means that no extra group was wrapped around the language rows.
    EXPECT_EQ(rowOf(menu, QStringLiteral("auth.en"))->parentWidget(),
              rowOf(menu, QStringLiteral("settings"))->parentWidget());
    delete menu;
    menu = show(authMenu(items, {}, 180));
    for (const char* id : {"auth.lang", "auth.sett", "auth.faq", "auth.recovery"})
        EXPECT_FALSE(TourRegistry::instance().handle(QLatin1String(id))) << id;
    // The registry is checked by id above; this also rules out a target in the menu under any
    // other id.
    EXPECT_TRUE(menu->findChildren<TourTarget*>().isEmpty());
    delete menu;
}

// The login menu keeps its 180 and shows every entry whole, a long one on two lines, in each look.
TEST_F(MenuViewsTest, TheLoginMenuShowsEveryEntryWholeInBothLanguages) {
    inEachLook([&](const Look& shownIn) {
        // The labels are translated when the rows are built, so each look needs a reset of its
        // own.
        AuthMenus::reset();
        QWidget* menu = show(authMenu(AuthMenus::instance().menu, {}, 180));
        EXPECT_EQ(menu->width(), 180);
        for (const AuthMenuStruct& item : AuthMenus::instance().menu) {
            // Titles and dividers have no key and so no named row to look up.
            if (!item.key)
                continue;
            QWidget* row = rowOf(menu, *item.key);
            ASSERT_NE(row, nullptr);
            auto* label = row->findChild<MyText*>();
            const QStringList lines = label->lines(label->width());
            // The lines are those laid out at the label's real width. Joined again they must give
            // the full text, so a label cut short or ended with an ellipsis fails.
            EXPECT_EQ(lines.join(QLatin1Char(' ')).simplified(), item.label.simplified())
                << lines.join('|').toStdString();
            EXPECT_GE(label->height(), int(lines.size() * label->lineHeight()));
            EXPECT_LE(row->mapTo(menu, QPoint(0, row->height())).y(), menu->height());
        }
        // "password" has the long label that wraps, so its row must grow beyond the one-line
        // "support" row.
        EXPECT_GT(rowOf(menu, QStringLiteral("password"))->height(), rowOf(menu, QStringLiteral("support"))->height());
        keepScreenshot(*menu, QStringLiteral("login-menu-") + shownIn.name() + QStringLiteral(".png"));
        delete menu;
    });
    // The looks change the language of a shared service; dropping the instance keeps the last one
    // from reaching later tests.
    LocaleService::resetInstance();
}

// The icon of "onlyright" is drawn turned by half a turn: its pixels are those of the same icon
// in another row, upside down and mirrored.
TEST_F(MenuViewsTest, TheOnlyRightIconIsDrawnUpsideDown) {
    MenuStruct upright = dashItem("onlyleft");
    upright.icon = MenuIcon::named(QStringLiteral("lock-reset"));
    MenuStruct turned = dashItem("onlyright");
    turned.icon = upright.icon;
    // No row under the pointer: neither is tinted.
    QCursor::setPos(-100, -100);
    QWidget* menu = show(dashMenu({upright, turned}, {}, 230));
    auto icon = [&](const char* key) {
        QWidget* row = rowOf(menu, QLatin1String(key));
        const QLabel* picture = row->findChild<QLabel*>();
        EXPECT_NE(picture, nullptr) << key;
        // geometry() is relative to the label's parent, so the grab is right only while the label
        // is a direct child of the row. One common format keeps the comparison to the pixels.
        return row->grab(picture->geometry()).toImage().convertToFormat(QImage::Format_ARGB32);
    };
    const QImage left = icon("onlyleft");
    const QImage right = icon("onlyright");
    ASSERT_EQ(left.size(), QSize(26, 26));
    // An icon that looks the same after half a turn would pass the next check without being
    // turned, so the two must differ first.
    EXPECT_NE(left, right);
    // Mirroring on both axes equals half a turn: in a 26 x 26 picture, pixel (0, 0) moves to (25,
    // 25).
    EXPECT_EQ(right, left.mirrored(true, true));
}

}  // namespace
