/*
 * Converts the dash section of the settings between JSON and its two menu lists. Reading goes from
 * DashSettings through readList to DashMenu for each entry; nothing here catches a
 * SettingsJsonError, so one bad entry refuses the whole section. Writing takes the same path back
 * and keeps the list order.
 */
#include "core/models/dash_settings.h"

#include "core/strict_json.h"

using Read = strictjson::Reader<SettingsJsonError>;
using Json = nlohmann::ordered_json;

DashMenu DashMenu::fromJson(const Json* object) {
    DashMenu menu;
    // A null entry inside a list also ends here and gives an empty key with all flags true; toJson
    // later writes it as a full object, not as null.
    if (!object || object->is_null())
        return menu;
    Read::object(*object, "dash[]");
    const auto key = Read::optString(*object, "key");
    if (!key)
        throw SettingsJsonError("dash.key", "is required");
    menu.key = *key;
    menu.enable = Read::optBool(*object, "enable").value_or(false);
    menu.active = Read::optBool(*object, "active").value_or(false);
    menu.visible = Read::optBool(*object, "visible").value_or(false);
    return menu;
}

Json DashMenu::toJson() const {
    Json out = Json::object();
    out["key"] = key.toStdString();
    out["enable"] = enable;
    out["active"] = active;
    out["visible"] = visible;
    return out;
}

namespace {
QList<DashMenu> readList(const Json& object, const char* name) {
    const Json* list = Read::optArray(object, name);
    // Only a missing list is refused here: an empty array passes and gives an empty list.
    if (!list)
        throw SettingsJsonError(std::string("dash.") + name, "is required");
    QList<DashMenu> menus;
    for (const Json& entry : *list)
        menus.append(DashMenu::fromJson(&entry));
    return menus;
}

Json writeList(const QList<DashMenu>& menus) {
    Json out = Json::array();
    for (const DashMenu& menu : menus)
        out.push_back(menu.toJson());
    return out;
}
}  // namespace

DashSettings DashSettings::fromJson(const Json* object) {
    DashSettings settings;
    if (!object || object->is_null())
        return settings;
    Read::object(*object, "dash");
    settings.dashmenu = readList(*object, "dashmenu");
    settings.omnimenu = readList(*object, "omnimenu");
    return settings;
}

Json DashSettings::toJson() const {
    Json out = Json::object();
    out["dashmenu"] = writeList(dashmenu);
    out["omnimenu"] = writeList(omnimenu);
    return out;
}

// Looks at dashmenu only and ignores enable and active. A hidden match does not end the search, so
// among duplicate keys one visible entry is enough.
bool DashSettings::visible(const QString& key) const {
    for (const DashMenu& menu : dashmenu)
        if (menu.key == key && menu.visible)
            return true;
    return false;
}
