/*
 * Builds the login settings menu as one flat list of rows, languages first and tools after.
 * reset() fetches the single AuthMenus and calls addLanguages, which empties the list, then
 * addTools, which only appends, so that order must stay. Labels are translated while the rows are
 * built, so a change of language shows only after another reset().
 */
#include "auth/bloc/auth_menus.h"

#include "auth/bloc/auth_events.h"
#include "core/app_engine.h"
#include "core/locale_service.h"

#include <memory>

namespace {

// QRgb is laid out as alpha, red, green, blue; the leading FF makes both colours opaque.
constexpr QRgb kGreen = 0xFF1E8B3C;
constexpr QRgb kBlue = 0xFF235789;

std::unique_ptr<AuthMenus>& slot() {
    static std::unique_ptr<AuthMenus> menus;
    return menus;
}

QString tr(const char* key) { return LocaleService::instance().translate(QString::fromLatin1(key)); }

AuthMenuStruct row(AuthMenuStructType type, QString label) {
    AuthMenuStruct m{type};
    m.label = std::move(label);
    if (type != AuthMenuStructType::divider)
        m.splash = kGreen;
    return m;
}

AuthMenuStruct language(LanguageTypes lang, const char* key, const char* image) {
    AuthMenuStruct m = row(AuthMenuStructType::item, languageDisplayText(lang));
    m.key = QString::fromLatin1(key);
    m.foreground = kBlue;
    m.image = QString::fromLatin1(image);
    // Carries its language, so each row needs an event of its own, unlike the shared events of the
    // tools.
    m.event = std::make_shared<const OnChangeLanguages>(lang);
    return m;
}

AuthMenuStruct tool(const char* key, const char* label, const char* icon, DashEventPtr event) {
    AuthMenuStruct m = row(AuthMenuStructType::item, tr(label));
    m.key = QString::fromLatin1(key);
    m.icon = MenuIcon::named(QString::fromLatin1(icon));
    m.event = std::move(event);
    return m;
}

}  // namespace

QString authMenuStructTypeText(AuthMenuStructType type) {
    // Indexed by the enum's value, so the names must keep its order: divider is 1 and gives
    // "AuthMenuStructType.divider".
    static const char* const names[] = {"title", "divider", "item"};
    return QStringLiteral("AuthMenuStructType.") + QLatin1String(names[static_cast<int>(type)]);
}

AuthMenus& AuthMenus::instance() {
    auto& s = slot();
    if (!s)
        s.reset(new AuthMenus());
    return *s;
}

// Destroys the previous object, so references taken from instance() earlier dangle.
void AuthMenus::resetInstance() { slot().reset(new AuthMenus()); }

void AuthMenus::reset() {
    AuthMenus& menus = instance();
    menus.addLanguages();
    menus.addTools();
}

void AuthMenus::addLanguages() {
    menu.clear();
    menu.append(row(AuthMenuStructType::title, tr("menu.dash.language.label")));
    menu.append(language(LanguageTypes::english, "auth.en", "./brand/assets/lang/en.jpg"));
    menu.append(language(LanguageTypes::italiano, "auth.it", "./brand/assets/lang/it.jpg"));
}

// Calling this again without addLanguages first would double the tools block.
void AuthMenus::addTools() {
    menu.append(row(AuthMenuStructType::divider, QString()));
    menu.append(row(AuthMenuStructType::title, tr("menu.dash.tools.label")));
    menu.append(tool("settings", "menu.dash.settings.label", "info-outline", sharedEvent<OnSettingsDialogEvent>()));
    menu.append(tool("support", "menu.dash.support.label", "support", sharedEvent<OnToPageSupport>()));
    // With Entra ID sign-in the password is not ours to recover.
    if (!AppEngine::oauth2Enable())
        menu.append(tool("password", "lnk.password.minimal", "lock-reset", sharedEvent<OnToRecoveryPassPage>()));
}
