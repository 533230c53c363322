/*
 * Fills the workspace's command bars and global menu from the current signer, the kinds of the
 * selected document and the page layout. Each reset method empties its lists and builds them anew,
 * so entries are snapshots: a change of sign-in, selection, quota or layout shows only after the
 * next reset. The helper functions set the common colours and events, and the tooltip functions
 * pick the text that explains why a command is or is not available.
 */
#include "omni/bloc/web_menus.h"

#include "core/locale_service.h"
#include "core/models/signer.h"
#include "documents/documents_stack.h"
#include "documents/multidoc_service.h"
#include "documents/store_service_saving.h"
#include "omni/bloc/layout_page.h"
#include "omni/bloc/omni_events.h"
#include "platform/bloc/menu_events.h"

#include <memory>

namespace {

constexpr QRgb kGreen = 0xFF1E8B3C;
constexpr QRgb kBlue = 0xFF235789;
constexpr QRgb kDarkRed = 0xFF761805;
constexpr QRgb kLabel = 0xFF585857;
constexpr QRgb kSplash = 0xFFE9E9E9;
constexpr const char* kAnonymousField = "cmd.field.add.tooltip.anonymous";

// The holder is created at first use and hands out its pointer by reference, which lets
// resetInstance() swap the object.
std::unique_ptr<WebMenus>& holder() {
    static std::unique_ptr<WebMenus> menus = std::make_unique<WebMenus>();
    return menus;
}

bool anonymous() { return Signer::instance().anonymous; }

// Sets no activeColor, so an active command falls back to the blue of WebCommandItem unless its
// caller sets one.
WebCommandItem command(QString key, WebIcon icon, std::optional<QString> labelKey, QString tooltipKey, bool enabled,
                       bool active, DashEventPtr event) {
    WebCommandItem c;
    c.key = std::move(key);
    c.icon = icon;
    c.labelKey = std::move(labelKey);
    c.tooltipKey = std::move(tooltipKey);
    c.enabled = enabled;
    c.active = active;
    c.event = std::move(event);
    c.normalColor = kGreen;
    c.splash = kSplash;
    c.labelColor = kLabel;
    return c;
}

// headerNoDocs gives it the label colour too; its label is empty, so it shows nowhere.
WebCommandItem menuCommand(bool labelColor) {
    WebCommandItem c = command(QStringLiteral("setting"), WebIcon::menu, std::nullopt,
                               QString::fromLatin1(l10nKey("btm.web.left.settings.tooltip")), true, false,
                               sharedEvent<OnShowingGlobalPreferenceEvent>());
    c.label = QString();
    // Without a label colour, textColor() falls back to green.
    if (!labelColor)
        c.labelColor.reset();
    return c;
}

// Each command gets its own event carrying the signature type to add. An active field command is
// dark red instead of the default blue.
WebCommandItem fieldCommand(const char* key, WebIcon icon, const char* labelKey, QString tooltipKey, bool enabled,
                            bool active, MySignType type) {
    WebCommandItem c = command(QString::fromLatin1(key), icon, QString::fromLatin1(labelKey), std::move(tooltipKey),
                               enabled, active, std::make_shared<const OnFieldAddEvent>(type));
    c.activeColor = kDarkRed;
    return c;
}

WebMenuItem menuItem(const char* key, const char* labelKey, std::optional<QString> tooltipKey, WebIcon icon,
                     bool enabled, DashEventPtr event) {
    WebMenuItem m;
    m.type = WebMenuType::item;
    m.key = QString::fromLatin1(key);
    // Translated now, unlike a command's labelKey, so the menu has to be rebuilt for a change of
    // language to show.
    m.label = LocaleService::instance().translate(QString::fromLatin1(labelKey));
    m.tooltipKey = std::move(tooltipKey);
    m.icon = icon;
    m.enabled = enabled;
    m.event = std::move(event);
    m.itemColor = kBlue;
    m.itemSplash = kGreen;
    return m;
}

// Has no key, label or event; only the type and colours are set.
WebMenuItem divider() {
    WebMenuItem m;
    m.type = WebMenuType::divider;
    m.itemColor = kBlue;
    m.itemSplash = kGreen;
    return m;
}

}  // namespace

WebMenus& WebMenus::instance() { return *holder(); }

// Destroys the previous object, so a reference obtained from instance() before this call must not
// be used afterwards.
void WebMenus::resetInstance() { holder() = std::make_unique<WebMenus>(); }

namespace {
const SelectedKinds& selectedKinds() { return MultidocService::instance().selected; }
}  // namespace

// Anonymity is tested before the document kind, so an anonymous signer sees that reason even when
// a PDF is selected. The conditions match those that enable the command in
// headerCommandsDesktop(); change both together.
QString _padesCmdTooltip() {
    if (anonymous())
        return QString::fromLatin1(kAnonymousField);
    return selectedKinds().isPdf ? QString::fromLatin1(l10nKey("btm.web.left.addpades.tooltip"))
                                 : QString::fromLatin1(l10nKey("btm.web.left.addpades.tooltip.notpdf"));
}

QString _xadesCmdTooltip() {
    if (anonymous())
        return QString::fromLatin1(kAnonymousField);
    return selectedKinds().isXml ? QString::fromLatin1(l10nKey("btm.web.left.addxades.tooltip"))
                                 : QString::fromLatin1(l10nKey("btm.web.left.addxades.tooltip.notxml"));
}

// hasTimestamp enables the command without asking the quota. Otherwise the quota must have room
// for one more timestamp.
bool _timestampCmdEnabled() {
    if (anonymous())
        return false;
    if (selectedKinds().hasTimestamp)
        return true;
    return Signer::instance().perm.availableTimestmap(1);
}

// Follows the same order of tests as _timestampCmdEnabled(), so that text and enabled state agree.
QString _timestampCmdTooltip() {
    if (anonymous())
        return QString::fromLatin1(l10nKey("btm.web.left.addtimestamp.tooltip.anonymous"));
    if (selectedKinds().hasTimestamp)
        return QString::fromLatin1(l10nKey("btm.web.left.addtimestamp.tooltip"));
    SignerPerm& perm = Signer::instance().perm;
    // Tested before the quota, so a signer without the timestamp service reads "not enabled"
    // rather than "exhausted".
    if (perm.disabledTimestamp())
        return QString::fromLatin1(l10nKey("btm.web.left.addtimestamp.tooltip.notenabled"));
    if (!perm.availableTimestmap(1))
        return QString::fromLatin1(l10nKey("btm.web.left.addtimestamp.tooltip.exhausted"));
    return QString::fromLatin1(l10nKey("btm.web.left.addtimestamp.tooltip"));
}

// The lists are emptied first because headerCommandsDesktop() only appends; a second build would
// otherwise double every command.
void WebMenus::headerCommandsReset(int n, const WorkspaceFlags& flags) {
    headerCommandsLeft.clear();
    headerCommandsCenter.clear();
    headerCommandsRight.clear();
    headerCommandsDesktop(n, flags);
}

void WebMenus::leftCommandsReset(int) {
    // The desktop adds no left commands.
    leftCommandsTop.clear();
    leftCommandsBottom.clear();
}

void WebMenus::footerCommandsReset(int) {
    footerCommandsLeft.clear();
    footerCommandsCenter.clear();
    footerCommandsRight.clear();
}

void WebMenus::headerNoDocs() { headerCommandsLeft.append(menuCommand(true)); }

void WebMenus::headerCommandsDesktop(int n, const WorkspaceFlags& flags) {
    // With n at 1 or below the menu command is the only one, whatever the layout type and even
    // when the header is not visible.
    if (n <= 1) {
        headerNoDocs();
        return;
    }
    DocumentsStack& stack = DocumentsStack::instance();
    // Used only for the save command; the other commands depend on the selected kinds.
    const bool hasSelected = stack.get(MultidocService::instance().getDocSelected()) != nullptr;
    const LayoutPage& page = LayoutPage::instance();
    // Only the "due" layout goes on to the full bar. "tre" adds nothing, and "uno" adds just the
    // menu command when the header is visible.
    switch (LayoutPage::layoutType()) {
        case LayoutPageType::tre:
            return;
        case LayoutPageType::uno:
            if (page.headerVisible)
                headerCommandsLeft.append(menuCommand(false));
            return;
        case LayoutPageType::due:
            break;
    }
    if (!page.headerVisible)
        return;
    const bool anon = anonymous();
    const SelectedKinds& selected = selectedKinds();
    headerCommandsLeft.append(menuCommand(false));
    WebCommandItem upload = command(
        QStringLiteral("upload"), WebIcon::cloudUpload, QString::fromLatin1(l10nKey("btm.web.left.upload.label")),
        QString::fromLatin1(l10nKey("btm.web.left.upload.tooltip")), true, false, sharedEvent<OnUploadEvent>());
    // Dropping the label colour makes the upload label green, where the other commands of this bar
    // keep the grey set by command().
    upload.labelColor.reset();
    headerCommandsLeft.append(upload);
    // PAdES passes false for active, so it never takes the active colour; the next three are
    // active when the selected kinds already include theirs.
    headerCommandsLeft.append(fieldCommand("pades", WebIcon::editDocument, l10nKey("btm.web.left.addpades.label"),
                                           _padesCmdTooltip(), selected.isPdf && !anon, false, MySignType::pades));
    headerCommandsLeft.append(fieldCommand(
        "cades", WebIcon::editDocument, l10nKey("btm.web.left.addcades.label"),
        anon ? QString::fromLatin1(kAnonymousField) : QString::fromLatin1(l10nKey("btm.web.left.addcades.tooltip")),
        !anon, selected.hasCades, MySignType::cades));
    headerCommandsLeft.append(fieldCommand("xades", WebIcon::editDocument, l10nKey("btm.web.left.addxades.label"),
                                           _xadesCmdTooltip(), selected.isXml && !anon, selected.hasXades,
                                           MySignType::xades));
    headerCommandsLeft.append(fieldCommand("timestamp", WebIcon::timestamp, l10nKey("btm.web.left.addtimestamp.label"),
                                           _timestampCmdTooltip(), _timestampCmdEnabled(), selected.hasTimestamp,
                                           MySignType::timestamp));

    // Both zoom commands need a PDF but, unlike the field commands, stay enabled for an anonymous
    // signer.
    headerCommandsCenter.append(command(QStringLiteral("zoomin"), WebIcon::zoomIn,
                                        QString::fromLatin1(l10nKey("btm.web.left.zoomin.label")),
                                        QString::fromLatin1(l10nKey("btm.omni.top.docplus.tooltip")), selected.isPdf,
                                        false, sharedEvent<OnZoomInDocumentEvent>()));
    headerCommandsCenter.append(command(QStringLiteral("zoomout"), WebIcon::zoomOut,
                                        QString::fromLatin1(l10nKey("btm.web.left.zoomout.label")),
                                        QString::fromLatin1(l10nKey("btm.omni.top.docminus.tooltip")), selected.isPdf,
                                        false, sharedEvent<OnZoomOutDocumentEvent>()));

    // The saving service is asked only when a document is selected. The result drives both the
    // enabled flag and the tooltip, which keeps them consistent.
    const bool canSave = hasSelected && StoreServiceSaving::instance().isToSave();
    headerCommandsRight.append(command(QStringLiteral("save"), WebIcon::save,
                                       QString::fromLatin1(l10nKey("btm.web.left.save.label")),
                                       canSave ? QString::fromLatin1(l10nKey("btm.web.left.save.tooltip"))
                                               : QString::fromLatin1(l10nKey("btm.web.left.save.disable.tooltip")),
                                       canSave, false, std::make_shared<const DownloadSignedEvent>(true)));
    // Always enabled; its active state mirrors the forced right panel and shows in the default
    // blue.
    headerCommandsRight.append(command(QStringLiteral("doctabs"), WebIcon::sidePanel,
                                       QString::fromLatin1(l10nKey("btm.web.left.doctabs.label")),
                                       QString::fromLatin1(l10nKey("btm.web.left.doctabs.tooltip")), true,
                                       flags.rightPanelForced, sharedEvent<OnShowDocTabsEvent>()));
}

// The menu shrinks with the screen height, and both limits are strict. For a signed-in user a
// height of 150 leaves a divider and logout, 200 adds the four entries above them, and 300 also
// adds a second divider and the logo, 8 entries in all.
void WebMenus::globalMenuReset() {
    globalMenu.clear();
    const bool anon = anonymous();
    const double height = LayoutPage::instance().screenHeight;
    if (height > 150) {
        globalMenu.append(menuItem("settings", "menu.web.global.info", std::nullopt, WebIcon::info, true,
                                   sharedEvent<OnOmniSettingsEvent>()));
        // Signature preferences stay visible to an anonymous signer, but disabled.
        globalMenu.append(menuItem("preferences", "menu.web.global.signatures",
                                   QString::fromLatin1(l10nKey("menu.web.global.signatures.tooltip")),
                                   WebIcon::editDocument, !anon, sharedEvent<OnShowingSignaturePreferenceEvent>()));
        globalMenu.append(menuItem("tour", "menu.web.global.tour", std::nullopt, WebIcon::liveHelp, true, nullptr));
        globalMenu.append(menuItem("support", "menu.web.global.support", std::nullopt, WebIcon::support, true,
                                   sharedEvent<OnToPageSupport>()));
    }
    if (anon)
        globalMenu.append(menuItem("login", "menu.web.global.login", std::nullopt, WebIcon::login, true, nullptr));
    globalMenu.append(divider());
    WebMenuItem logout =
        menuItem("logout", "menu.web.global.logout", QString::fromLatin1(l10nKey("menu.web.global.logout.tooltip")),
                 WebIcon::logout, !anon, sharedEvent<OnLogoutEvent>());
    // Replaces the blue set by menuItem(). It shows only for a signed-in user, since color()
    // ignores itemColor when the entry is disabled.
    logout.itemColor = kDarkRed;
    globalMenu.append(logout);
    if (height > 250) {
        globalMenu.append(divider());
        // Built by hand because menuItem() makes an icon entry, while this one carries an image.
        // It repeats the key, label and event of the logout entry, so a key alone does not tell
        // the two apart; the type does.
        WebMenuItem logo;
        logo.type = WebMenuType::img;
        logo.key = QStringLiteral("logout");
        logo.label = LocaleService::instance().translate(QStringLiteral("menu.web.global.logout"));
        logo.itemColor = kDarkRed;
        logo.itemSplash = kGreen;
        // The brand's pictures are drawn as SVG.
        logo.image = QStringLiteral("brand/assets/logo/quillora-w230.svg");
        logo.event = sharedEvent<OnLogoutEvent>();
        globalMenu.append(logo);
    }
}
