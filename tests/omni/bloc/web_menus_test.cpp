/*
 * Checks the header commands and the global menu that WebMenus builds from the documents, the
 * selected kinds, the signer's rights, the window size and the layout family. A test sets those
 * shared values, then calls headerCommandsReset() or globalMenuReset(), and looks up the built
 * entries by key. What an entry shows is settled when the list is built, so a changed input needs
 * another reset call. For the header, the window context and the page layout must be set before
 * that. The last test covers the index of the onboarding storyboard.
 */
#include "omni/bloc/web_menus.h"
#include "auth/bloc/auth_events.h"
#include "core/client_environment.h"
#include "core/locale_service.h"
#include "documents/multidoc_service.h"
#include "documents_fixture.h"
#include "omni/bloc/layout_page.h"
#include "omni/bloc/omni_events.h"
#include "omni/bloc/omni_storyboard.h"
#include "omni/bloc/workspace_flags.h"

#include <gtest/gtest.h>

namespace {

// What the machine would hand the menus.
WorkspaceFlags flags;

class WebMenusTest : public DocumentsTest {
protected:
    // Each test starts from the flags of a fresh machine.
    WebMenusTest() { flags = WorkspaceFlags(); }

    // Between the cases of a table: what the clean state also resets.
    static void reset() {
        // The singletons are dropped before the layout family changes, so that the next case
        // builds its menus and page from the new value. Callers take the menus anew afterwards.
        WebMenus::resetInstance();
        LayoutPage::resetInstance();
        ClientEnvironment::templateLayout() = LayoutPageType::due;
        flags = WorkspaceFlags();
        MultidocService::instance().selected = SelectedKinds();
    }

    // Two documents, the first selected, in a 1200 x 800 window; the header commands built.
    static WebMenus& header(double width = 1200, double height = 800) {
        if (DocumentsStack::instance().numDoc() < 3) {
            addDoc(QStringLiteral("a.pdf"));
            addDoc(QStringLiteral("b.xml"));
        }
        // Index 0 is the placeholder, so 1 is a.pdf.
        DocumentsStack::instance().selectedIndex = 1;
        // The order is fixed: the page is sized from the window context, and the commands are then
        // built for that page.
        LayoutPage::setContext({width, height});
        const int n = DocumentsStack::instance().numDoc();
        LayoutPage::resizePage(n, flags);
        WebMenus& menus = WebMenus::instance();
        menus.headerCommandsReset(n, flags);
        return menus;
    }

    // Searches the three header lists and returns a reference into them, so the result belongs to
    // the current build of the header and should be looked up again after the next one.
    static const WebCommandItem& find(const QString& key) {
        const WebMenus& m = WebMenus::instance();
        for (const auto* list : {&m.headerCommandsLeft, &m.headerCommandsCenter, &m.headerCommandsRight}) {
            for (const WebCommandItem& c : *list) {
                if (c.key == key)
                    return c;
            }
        }
        // An unknown key marks the test as failed but still returns an empty command, so the
        // caller can go on reading fields and report the rest.
        static const WebCommandItem none;
        ADD_FAILURE() << "no command " << key.toStdString();
        return none;
    }

    // Reduces a list to its keys, so that one comparison covers both its content and its order.
    static QStringList keys(const QList<WebCommandItem>& list) {
        QStringList result;
        for (const WebCommandItem& c : list)
            result << c.key;
        return result;
    }
};

// The expected state of one header command in a scenario.
struct Expect {
    const char* key;
    bool enabled;
    bool active;
    const char* tooltip;
};

}  // namespace

TEST_F(WebMenusTest, HeaderListsInOrderWithTheirEvents) {
    MultidocService::instance().selected.isPdf = true;
    WebMenus& m = header();
    EXPECT_EQ(keys(m.headerCommandsLeft), (QStringList{"setting", "upload", "pades", "cades", "xades", "timestamp"}));
    EXPECT_EQ(keys(m.headerCommandsCenter), (QStringList{"zoomin", "zoomout"}));
    EXPECT_EQ(keys(m.headerCommandsRight), (QStringList{"save", "doctabs"}));
    EXPECT_TRUE(m.leftCommandsTop.isEmpty() && m.footerCommandsLeft.isEmpty());

    const WebCommandItem& menu = find(QStringLiteral("setting"));
    // The pointer cast gives null for any other event type, so it checks the type and the presence
    // of the event in one go.
    EXPECT_TRUE(dynamic_cast<const OnShowingGlobalPreferenceEvent*>(menu.event.get()));
    EXPECT_EQ(menu.label, QString());
    EXPECT_FALSE(menu.labelKey);
    // With documents present the menu command has no colour of its own; without any it gets one,
    // as HeaderByDocumentsAndLayout checks.
    EXPECT_FALSE(menu.labelColor);
    EXPECT_FALSE(find(QStringLiteral("upload")).labelColor);
    EXPECT_EQ(find(QStringLiteral("zoomin")).labelColor, 0xFF585857u);
    EXPECT_EQ(find(QStringLiteral("upload")).splash, 0xFFE9E9E9u);
    const struct {
        const char* key;
        MySignType type;
    } fields[] = {{"pades", MySignType::pades},
                  {"cades", MySignType::cades},
                  {"xades", MySignType::xades},
                  {"timestamp", MySignType::timestamp}};
    for (const auto& f : fields) {
        const auto* event = dynamic_cast<const OnFieldAddEvent*>(find(QString::fromLatin1(f.key)).event.get());
        // ASSERT, because the event is dereferenced right after; the key is printed since the four
        // commands share this line.
        ASSERT_TRUE(event) << f.key;
        EXPECT_EQ(event->signType, f.type);
        EXPECT_EQ(event->docKey, QStringLiteral("AAAA"));
        EXPECT_EQ(find(QString::fromLatin1(f.key)).activeColor, 0xFF761805u);
    }
    const auto* save = dynamic_cast<const DownloadSignedEvent*>(find(QStringLiteral("save")).event.get());
    ASSERT_TRUE(save);
    EXPECT_TRUE(save->saveAll);
    EXPECT_TRUE(dynamic_cast<const OnShowDocTabsEvent*>(find(QStringLiteral("doctabs")).event.get()));
    EXPECT_TRUE(dynamic_cast<const OnZoomOutDocumentEvent*>(find(QStringLiteral("zoomout")).event.get()));
}

// Enabled, active and tooltip of each command by selection, rights and quotas.
TEST_F(WebMenusTest, EnabledActiveAndTooltipRules) {
    // setUp runs after the documents are added and before the header is built; expected lists only
    // the commands the scenario is about.
    struct Scenario {
        const char* name;
        std::function<void()> setUp;
        std::vector<Expect> expected;
    };
    const std::vector<Scenario> scenarios = {
        {"anonymous",
         [] {
             // A PDF is selected as well, so the field commands would be open to a known signer,
             // apart from xades. Anonymous alone turns them off and gives the tooltip, while
             // zooming stays possible.
             Signer::instance().anonymous = true;
             MultidocService::instance().selected.isPdf = true;
         },
         {{"pades", false, false, "cmd.field.add.tooltip.anonymous"},
          {"cades", false, false, "cmd.field.add.tooltip.anonymous"},
          {"xades", false, false, "cmd.field.add.tooltip.anonymous"},
          {"timestamp", false, false, "btm.web.left.addtimestamp.tooltip.anonymous"},
          {"zoomin", true, false, "btm.omni.top.docplus.tooltip"}}},
        {"xml",
         [] { MultidocService::instance().selected.isXml = true; },
         {{"pades", false, false, "btm.web.left.addpades.tooltip.notpdf"},
          {"cades", true, false, "btm.web.left.addcades.tooltip"},
          {"xades", true, false, "btm.web.left.addxades.tooltip"},
          {"zoomin", false, false, "btm.omni.top.docplus.tooltip"},
          {"zoomout", false, false, "btm.omni.top.docminus.tooltip"}}},
        {"pdf",
         [] {
             MultidocService::instance().selected.isPdf = true;
             // Enabled and active are separate: the CAdES field already there makes cades active,
             // while pades is enabled but not active.
             MultidocService::instance().selected.hasCades = true;
         },
         {{"pades", true, false, "btm.web.left.addpades.tooltip"},
          {"cades", true, true, "btm.web.left.addcades.tooltip"},
          {"xades", false, false, "btm.web.left.addxades.tooltip.notxml"},
          {"timestamp", true, false, "btm.web.left.addtimestamp.tooltip"},
          {"save", false, false, "btm.web.left.save.disable.tooltip"},
          {"doctabs", true, false, "btm.web.left.doctabs.tooltip"}}},
        {"timestamp quota exhausted",
         [] {
             MultidocService::instance().selected.isPdf = true;
             // 100 used of 100 leaves nothing, so a new timestamp field is refused.
             Signer::instance().perm.tsaNumber = QStringLiteral("100");
             Signer::instance().perm.tsaMax = QStringLiteral("100");
         },
         {{"timestamp", false, false, "btm.web.left.addtimestamp.tooltip.exhausted"}}},
        {"timestamps disabled and exhausted",
         [] {
             // The used count is raised as well, yet the tooltip names the missing right: it takes
             // precedence over the quota.
             Signer::instance().perm.timestamp = QStringLiteral("disabled");
             Signer::instance().perm.tsaNumber = QStringLiteral("100");
         },
         {{"timestamp", false, false, "btm.web.left.addtimestamp.tooltip.notenabled"}}},
        {"existing timestamp field, quota used up",
         [] {
             // A selection that already has a timestamp field keeps the command enabled and active
             // although the used count has been raised.
             MultidocService::instance().selected.hasTimestamp = true;
             Signer::instance().perm.tsaNumber = QStringLiteral("100");
         },
         {{"timestamp", true, true, "btm.web.left.addtimestamp.tooltip"}}},
        {"signed and not saved, pane forced",
         [] {
             // Entry 2 is b.xml, while header() selects entry 1: save is enabled by an unsaved
             // document anywhere in the stack, not just by the selected one.
             DocumentsStack::instance().get(2)->isSignedUnsaved = true;
             // The setup functions capture nothing, so they reach the flags as a variable of the
             // file.
             flags.rightPanelForced = true;
         },
         {{"save", true, false, "btm.web.left.save.tooltip"}, {"doctabs", true, true, "btm.web.left.doctabs.tooltip"}}},
    };
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        // The shared services are emptied first and the menus after them; the scenario's own
        // values have to come later, or they would be wiped.
        clean();
        reset();
        // Added before setUp because a scenario may reach into the stack; header() then finds
        // three entries and adds no more.
        addDoc(QStringLiteral("a.pdf"));
        addDoc(QStringLiteral("b.xml"));
        s.setUp();
        // header() passes the flags to the page sizing as well, so the scenario's value is saved
        // here, put back afterwards, and the commands are built once more from it.
        const bool forced = flags.rightPanelForced;
        header();
        flags.rightPanelForced = forced;
        WebMenus::instance().headerCommandsReset(DocumentsStack::instance().numDoc(), flags);
        for (const Expect& e : s.expected) {
            SCOPED_TRACE(e.key);
            const WebCommandItem& c = find(QString::fromLatin1(e.key));
            EXPECT_EQ(c.enabled, e.enabled);
            EXPECT_EQ(c.active, e.active);
            EXPECT_EQ(c.tooltipKey, QString::fromLatin1(e.tooltip));
        }
    }
}

// A disabled command sends nothing; the colours follow its state.
TEST_F(WebMenusTest, TapEventAndColours) {
    MultidocService::instance().selected.isPdf = true;
    MultidocService::instance().selected.hasTimestamp = true;
    header();
    const WebCommandItem& xades = find(QStringLiteral("xades"));
    EXPECT_FALSE(xades.enabled);
    // The disabled command keeps its event; tapEvent() is what withholds it. Callers must
    // therefore send tapEvent() and not the event field.
    EXPECT_TRUE(xades.event);
    EXPECT_FALSE(xades.tapEvent());
    EXPECT_EQ(xades.iconColor(), 0xFF9A9696u);
    EXPECT_EQ(xades.textColor(), 0xFF9A9696u);
    // The zero alpha makes the splash of a disabled command invisible.
    EXPECT_EQ(xades.splashColor(), 0x00000000u);

    const WebCommandItem& pades = find(QStringLiteral("pades"));
    // An enabled command hands out the very same event object, not a copy.
    EXPECT_EQ(pades.tapEvent(), pades.event);
    EXPECT_EQ(pades.iconColor(), 0xFF1E8B3Cu);
    // The text takes the command's label colour, while the icon keeps the default for an enabled
    // command.
    EXPECT_EQ(pades.textColor(), 0xFF585857u);
    EXPECT_EQ(pades.splashColor(), 0xFFE9E9E9u);
    // The selection has a timestamp field, so this command is active and its icon takes the
    // command's own active colour.
    EXPECT_EQ(find(QStringLiteral("timestamp")).iconColor(), 0xFF761805u);

    // A command with no colours set shows the fallbacks: one icon colour for active, and another
    // one shared by icon, text and splash when it is not.
    WebCommandItem bare;
    bare.active = true;
    EXPECT_EQ(bare.iconColor(), 0xFF235789u);
    bare.active = false;
    EXPECT_EQ(bare.iconColor(), 0xFF1E8B3Cu);
    EXPECT_EQ(bare.textColor(), 0xFF1E8B3Cu);
    EXPECT_EQ(bare.splashColor(), 0xFF1E8B3Cu);
    EXPECT_EQ(bare.text(), QString());
    bare.label = QStringLiteral("literal");
    EXPECT_EQ(bare.text(), QStringLiteral("literal"));
    EXPECT_EQ(toText(CommandItemType::divider), QStringLiteral("CommandItemType.divider"));
}

// No document: the menu command alone, in every family; uno: the menu alone; tre: nothing.
TEST_F(WebMenusTest, HeaderByDocumentsAndLayout) {
    for (LayoutPageType type : {LayoutPageType::uno, LayoutPageType::due, LayoutPageType::tre}) {
        reset();
        ClientEnvironment::templateLayout() = type;
        LayoutPage::setContext({1200, 800});
        // One entry is the placeholder alone, so this is the case without documents.
        LayoutPage::resizePage(1, flags);
        WebMenus::instance().headerCommandsReset(1, flags);
        EXPECT_EQ(keys(WebMenus::instance().headerCommandsLeft), QStringList{"setting"});
        EXPECT_EQ(WebMenus::instance().headerCommandsLeft[0].labelColor, 0xFF585857u);
        EXPECT_TRUE(WebMenus::instance().headerCommandsRight.isEmpty());
    }
    reset();
    ClientEnvironment::templateLayout() = LayoutPageType::uno;
    WebMenus& uno = header();
    EXPECT_EQ(keys(uno.headerCommandsLeft), QStringList{"setting"});
    EXPECT_TRUE(uno.headerCommandsCenter.isEmpty() && uno.headerCommandsRight.isEmpty());
    // No reset() in between, so the reference uno still shows the menus rebuilt by this call. At
    // height 800 the command was there, at 400 it is gone.
    header(1200, 400);  // the uno header hides in a low window
    EXPECT_TRUE(uno.headerCommandsLeft.isEmpty());

    reset();
    ClientEnvironment::templateLayout() = LayoutPageType::tre;
    WebMenus& tre = header();
    EXPECT_TRUE(tre.headerCommandsLeft.isEmpty() && tre.headerCommandsCenter.isEmpty());
}

namespace {
// Lists the rows as short texts, with "-" for a divider. The logo row is listed by its key, which
// is also logout, so a tall window ends with a second "logout".
QStringList menuKeys() {
    QStringList result;
    for (const WebMenuItem& m : WebMenus::instance().globalMenu)
        result << (m.type == WebMenuType::divider ? QStringLiteral("-") : m.key);
    return result;
}
// Only rows of type item count, because the logo row shares the key logout. The result is null
// when the window is too low for the entry.
const WebMenuItem* menuEntry(const QString& key) {
    for (const WebMenuItem& m : WebMenus::instance().globalMenu) {
        if (m.key == key && m.type == WebMenuType::item)
            return &m;
    }
    return nullptr;
}
}  // namespace

// The global menu's rows by window height and anonymous flag.
TEST_F(WebMenusTest, GlobalMenuRows) {
    // The pairs 251/250 and 151/150 sit on both sides of the limits: at 250 the logo and its
    // divider go, at 150 the four upper entries go as well. The login row depends only on the
    // anonymous flag, and logout stays at any of these heights.
    const struct {
        double height;
        bool anonymous;
        QStringList rows;
    } cases[] = {
        {800, false, {"settings", "preferences", "tour", "support", "-", "logout", "-", "logout"}},
        {800, true, {"settings", "preferences", "tour", "support", "login", "-", "logout", "-", "logout"}},
        {251, false, {"settings", "preferences", "tour", "support", "-", "logout", "-", "logout"}},
        {250, false, {"settings", "preferences", "tour", "support", "-", "logout"}},
        {151, true, {"settings", "preferences", "tour", "support", "login", "-", "logout"}},
        {150, false, {"-", "logout"}},
        {150, true, {"login", "-", "logout"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.height << (c.anonymous ? " anonymous" : ""));
        Signer::instance().anonymous = c.anonymous;
        // The global menu needs only the window context; the page does not have to be sized for
        // it.
        LayoutPage::setContext({1200, c.height});
        WebMenus::instance().globalMenuReset();
        EXPECT_EQ(menuKeys(), c.rows);
        // At height 150 there is no preferences row, so its state is checked only where it exists.
        if (const WebMenuItem* preferences = menuEntry(QStringLiteral("preferences"))) {
            EXPECT_EQ(preferences->enabled, !c.anonymous);
        }
        // All the cases contain a logout row, so the pointer is used without a check. An anonymous
        // signer still sees the row, but disabled.
        EXPECT_EQ(menuEntry(QStringLiteral("logout"))->enabled, !c.anonymous);
    }
}

TEST_F(WebMenusTest, GlobalMenuEntries) {
    // The labels are translated while the menu is built, so the language has to be set before
    // globalMenuReset().
    LocaleService::instance().changeNow(LanguageTypes::english);
    LayoutPage::setContext({1200, 800});
    WebMenus::instance().globalMenuReset();
    const auto& menu = WebMenus::instance().globalMenu;
    // Four entries, a divider, logout, a divider and the logo make 8. The entries are read by
    // index below, hence ASSERT.
    ASSERT_EQ(menu.size(), 8);
    EXPECT_TRUE(dynamic_cast<const OnOmniSettingsEvent*>(menu[0].event.get()));
    EXPECT_EQ(menu[0].icon, WebIcon::info);
    EXPECT_EQ(menu[0].label, LocaleService::instance().translate(QStringLiteral("menu.web.global.info")));
    // Guards the comparison above, which would also hold if both translations were empty.
    EXPECT_FALSE(menu[0].label.isEmpty());
    EXPECT_TRUE(dynamic_cast<const OnShowingSignaturePreferenceEvent*>(menu[1].event.get()));
    EXPECT_EQ(menu[1].tooltipKey, QStringLiteral("menu.web.global.signatures.tooltip"));
    EXPECT_FALSE(menu[2].event);  // the tour is run by the panel
    EXPECT_TRUE(dynamic_cast<const OnToPageSupport*>(menu[3].event.get()));
    EXPECT_EQ(menu[0].color(), 0xFF235789u);
    EXPECT_EQ(menu[0].splashColor(), 0xFF1E8B3Cu);
    const WebMenuItem& logout = menu[5];
    EXPECT_TRUE(dynamic_cast<const OnLogoutEvent*>(logout.event.get()));
    EXPECT_EQ(logout.color(), 0xFF761805u);
    EXPECT_EQ(logout.tooltipKey, QStringLiteral("menu.web.global.logout.tooltip"));
    const WebMenuItem& logo = menu[7];
    EXPECT_EQ(logo.type, WebMenuType::img);
    EXPECT_EQ(logo.key, QStringLiteral("logout"));
    EXPECT_EQ(logo.image, QStringLiteral("brand/assets/logo/quillora-w230.svg"));
    EXPECT_EQ(logo.label, logout.label);
    EXPECT_EQ(toText(WebMenuType::img), QStringLiteral("WebMenuType.img"));

    // Works on a copy, so the menu itself stays as built; the disabled colour wins over the
    // entry's own one.
    WebMenuItem disabled = menu[0];
    disabled.enabled = false;
    EXPECT_EQ(disabled.color(), WebMenuItem::C_DISABLE);
    EXPECT_EQ(disabled.splashColor(), 0x00000000u);
    // An entry with nothing set is enabled and falls back to the default colours, with a fully
    // transparent background.
    WebMenuItem plain;
    EXPECT_EQ(plain.color(), WebMenuItem::C_ENABLE);
    EXPECT_EQ(plain.splashColor(), 0xFF235789u);
    EXPECT_EQ(plain.backgroundColor(), 0x00000000u);
}

// Needs no fixture, since it only reads the constant storyboard.
TEST(OmniStoryboard, IndexAndFocusNodes) {
    const OmniStoryboard& s = OmniStoryboard::instance();
    ASSERT_EQ(s.focusKeys.size(), 18);
    EXPECT_EQ(s.getIndex(QStringLiteral("onboard.omni.intro.nodoc")), 0);
    EXPECT_EQ(s.getIndex(QStringLiteral("onboard.omni.preferences.img")), 6);
    EXPECT_EQ(s.getIndex(QStringLiteral("onboard.omni.top.save")), 16);
    // An unknown or empty key gives 17, the last of the 18 positions, and not -1, so the result is
    // a valid index in either case.
    EXPECT_EQ(s.getIndex(QStringLiteral("no.such.key")), 17);
    EXPECT_EQ(s.getIndex(QString()), 17);
    // The focus nodes are named by position, from 0 to 17, in step with the 18 keys.
    EXPECT_EQ(s.focusNodes.first(), QStringLiteral("Onboarding Focus Node 0"));
    EXPECT_EQ(s.focusNodes.last(), QStringLiteral("Onboarding Focus Node 17"));
}
