/*
 * Builds the dashboard's menu rows as plain data: text, icon, colours and the event a row carries.
 * reset() reads the global and signer settings, fills the layouts list from top to bottom and ends
 * with addLanguages(). The lists are not kept in step with the settings, so reset() has to run
 * again after a change to them.
 */
#include "dash/bloc/dash_menus.h"

#include "core/locale_service.h"
#include "core/models/global_settings.h"
#include "core/models/signer_settings.h"
#include "platform/bloc/menu_events.h"

#include <memory>

namespace {

// QRgb is alpha, red, green, blue; the leading FF makes each colour opaque.
constexpr QRgb kGreen = 0xFF1E8B3C;
constexpr QRgb kBlue = 0xFF235789;
constexpr QRgb kLogout = 0xFFDC3545;

// Holds a pointer so that resetInstance() can swap the object; a reference taken from instance()
// before that is left dangling.
std::unique_ptr<DashMenus>& slot() {
    static std::unique_ptr<DashMenus> menus;
    return menus;
}

QString tr(const char* key) { return LocaleService::instance().translate(QString::fromLatin1(key)); }

// Sets the common green background; callers change the row afterwards where it differs.
MenuStruct item(const char* key, QString label, MenuIcon icon, DashEventPtr event) {
    MenuStruct m{MenuStructType::item};
    m.key = QString::fromLatin1(key);
    m.label = std::move(label);
    m.icon = std::move(icon);
    m.event = std::move(event);
    m.background = kGreen;
    return m;
}

MenuStruct title(QString label) {
    MenuStruct m{MenuStructType::title};
    m.label = std::move(label);
    m.background = kGreen;
    return m;
}

MenuStruct divider() {
    MenuStruct m{MenuStructType::divider};
    m.label = QString();
    return m;
}

struct DashRow {
    const char* key;
    const char* label;
    MenuIcon icon;
    // Empty for the "hidden" row, which needs "dash.custom" only.
    const char* permission;
};

}  // namespace

// A new instance has empty lists until reset() is called.
DashMenus& DashMenus::instance() {
    auto& s = slot();
    if (!s)
        s.reset(new DashMenus());
    return *s;
}

void DashMenus::resetInstance() { slot().reset(new DashMenus()); }

void DashMenus::reset() {
    layouts.clear();
    settings.clear();
    languages.clear();

    const GlobalSettings& document = GlobalSettings::instance();
    const DashSettings dash = document.dash.value_or(DashSettings());
    const bool custom = document.isDashCustom();
    const QString current = SignerSettings::instance().dashKey;
    // Without permissions in the document the answer is false for every name.
    const auto permitted = [&](const char* permission) {
        return document.permissions && document.permissions->isEnabled(QString::fromLatin1(permission));
    };

    layouts.append(title(QStringLiteral("DASHBOARD")));
    // The order here is the order in the menu. The key serves three ends: visibility in the dash
    // settings, the comparison with the current dashboard, and the content of the change event.
    const DashRow rows[] = {
        {"hidden", "menu.dash.hidden.label", MenuIcon::named(QStringLiteral("layers-clear")), ""},
        {"essential", "menu.dash.essential.label", MenuIcon::named(QStringLiteral("view-week")), "dash.essential"},
        {"extended", "menu.dash.extended.label", MenuIcon::named(QStringLiteral("view-module")), "dash.extended"},
        {"tarvelin", "menu.dash.tarvelin.label", MenuIcon::glyph(62875), "dash.tarvelin"},
    };
    for (const DashRow& row : rows) {
        const QString key = QString::fromLatin1(row.key);
        // An invisible dashboard is left out even when it is the current one, and then no row is
        // selected.
        if (!dash.visible(key))
            continue;
        MenuStruct m = item(row.key, tr(row.label), row.icon, std::make_shared<const DashChangeEvent>(key));
        if (key == QLatin1String("hidden")) {
            // This colour follows the document's dashKeySelected(), while the selection below
            // follows the signer's dashKey.
            if (document.dashKeySelected() == QLatin1String("hidden"))
                m.foreground = kBlue;
        } else if (key == QLatin1String("essential")) {
            m.background.reset();
        }
        m.enabled = custom && (!*row.permission || permitted(row.permission));
        // The current dashboard is enabled whatever the rights say. With custom false and
        // "extended" current, that row is enabled and selected and the other visible ones are
        // disabled.
        if (current == key)
            m.enabled = m.selected = true;
        layouts.append(std::move(m));
    }
    layouts.append(divider());
    layouts.append(title(tr("menu.dash.tools.label")));
    layouts.append(item("settings", tr("menu.dash.preferences.label"), MenuIcon::glyph(62649),
                        sharedEvent<OnPreferencesLoadingEvent>()));
    MenuStruct support =
        item("support", QString(), MenuIcon::named(QStringLiteral("support")), sharedEvent<OnToPageSupport>());
    // item() always sets a label, so it is removed here: this row carries translation keys in
    // place of text translated at the rebuild.
    support.label.reset();
    support.labelKey = QStringLiteral("menu.dash.support.label");
    support.tooltipKey = QStringLiteral("menu.dash.support.tooltip");
    layouts.append(std::move(support));
    layouts.append(divider());
    MenuStruct logout = item("logout", tr("btm.logout"), MenuIcon::glyph(62384), sharedEvent<OnLogoutEvent>());
    // Assigned from right to left, which also replaces the green background set by item().
    logout.splash = logout.foreground = logout.background = kLogout;
    layouts.append(std::move(logout));

    addLanguages();
}

void DashMenus::addLanguages() {
    // Clears its own list, so it can be called alone without doubling the entries.
    languages.clear();
    const QString lang = GlobalSettings::instance().lang.value_or(QString());
    const struct {
        LanguageTypes language;
        const char* key;
        const char* image;
    } entries[] = {
        {LanguageTypes::italiano, "auth.it", "./brand/assets/lang/it.jpg"},
        {LanguageTypes::english, "auth.en", "./brand/assets/lang/en.jpg"},
    };
    for (const auto& e : entries) {
        MenuStruct m{MenuStructType::item};
        m.key = QString::fromLatin1(e.key);
        m.label = languageDisplayText(e.language);
        m.image = QString::fromLatin1(e.image);
        m.event = std::make_shared<const OnChangeLanguages>(e.language);
        m.background = kGreen;
        // Marks the language in use by its code; the label stays in the form languageDisplayText()
        // gives.
        if (lang == languageCode(e.language))
            m.foreground = kBlue;
        languages.append(std::move(m));
    }
}
