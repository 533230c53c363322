#include "core/models/setting_signatures.h"

using nlohmann::ordered_json;
using namespace settings_json;

namespace {

// Elements of a required array: null elements give empty records, other non-objects are refused.
template <typename Record>
std::vector<Record> readArray(const ordered_json& object, const std::string& key, const std::string& where) {
    const ordered_json& value = member(object, key);
    if (value.is_null())
        throw SettingsJsonError(where + "." + key, "is required");
    if (!value.is_array())
        throw SettingsJsonError(where + "." + key, std::string("must be an array, not ") + value.type_name());
    std::vector<Record> out;
    out.reserve(value.size());
    for (const auto& element : value) {
        requireObjectOrNull(element, where + "." + key + "[]");
        out.push_back(Record::fromJson(element));
    }
    return out;
}

template <typename Record>
ordered_json writeArray(const std::vector<Record>& records) {
    ordered_json out = ordered_json::array();
    for (const auto& r : records)
        out.push_back(r.toJson());
    return out;
}

template <typename Record>
ordered_json writeOptional(const std::optional<Record>& record) {
    return record ? record->toJson() : ordered_json();
}

}  // namespace

SettingPadesImage SettingPadesImage::fromJson(const ordered_json& json) {
    requireObjectOrNull(json, "images[]");
    SettingPadesImage r;
    r.unknown = unknownMembers(json, {"key", "base64"});
    r.key = optString(json, "key");
    r.base64 = optString(json, "base64");
    return r;
}

ordered_json SettingPadesImage::toJson() const {
    ordered_json out = ordered_json::object();
    out["key"] = settings_json::toJson(key);
    out["base64"] = settings_json::toJson(base64);
    appendUnknown(out, unknown);
    return out;
}

SettingPadesPreference SettingPadesPreference::fromJson(const ordered_json& json) {
    requireObjectOrNull(json, "preferences[]");
    SettingPadesPreference r;
    r.unknown = unknownMembers(
        json, {"key",        "type",        "desc.loc.key", "desc",   "editable", "reason",      "tsp",
               "ltv",        "signer.name", "reason.text",  "text",   "date",     "font.family", "font.size",
               "color.text", "color.grap",  "scale",        "layout", "img.key",  "locks"});
    r.key = optString(json, "key");
    r.type = optString(json, "type");
    r.descLocKey = optString(json, "desc.loc.key");
    r.desc = optString(json, "desc");
    r.editable = optBool(json, "editable");
    r.reason = optBool(json, "reason");
    r.tsp = optBool(json, "tsp");
    r.ltv = optBool(json, "ltv");
    r.signerName = optString(json, "signer.name");
    r.reasonText = optString(json, "reason.text");
    r.text = optString(json, "text");
    r.date = optString(json, "date");
    r.fontFamily = optString(json, "font.family");
    r.fontSize = optInt(json, "font.size");
    r.colorText = optString(json, "color.text");
    r.colorGrap = optString(json, "color.grap");
    r.scale = optBool(json, "scale");
    r.layout = optString(json, "layout");
    r.imgKey = optString(json, "img.key");
    r.locks = optString(json, "locks");
    return r;
}

ordered_json SettingPadesPreference::toJson() const {
    ordered_json out = ordered_json::object();
    out["key"] = settings_json::toJson(key);
    out["type"] = settings_json::toJson(type);
    out["desc.loc.key"] = settings_json::toJson(descLocKey);
    out["desc"] = settings_json::toJson(desc);
    out["editable"] = settings_json::toJson(editable);
    out["reason"] = settings_json::toJson(reason);
    out["tsp"] = settings_json::toJson(tsp);
    out["ltv"] = settings_json::toJson(ltv);
    out["signer.name"] = settings_json::toJson(signerName);
    out["reason.text"] = settings_json::toJson(reasonText);
    out["text"] = settings_json::toJson(text);
    out["date"] = settings_json::toJson(date);
    out["font.family"] = settings_json::toJson(fontFamily);
    out["font.size"] = settings_json::toJson(fontSize);
    out["color.text"] = settings_json::toJson(colorText);
    out["color.grap"] = settings_json::toJson(colorGrap);
    out["scale"] = settings_json::toJson(scale);
    out["layout"] = settings_json::toJson(layout);
    out["img.key"] = settings_json::toJson(imgKey);
    out["locks"] = settings_json::toJson(locks);
    appendUnknown(out, unknown);
    return out;
}

SettingPades SettingPades::fromJson(const ordered_json& json) {
    requireObjectOrNull(json, "pades");
    SettingPades r;
    r.unknown = unknownMembers(json, {"preferences", "images"});
    if (json.is_null())
        return r;
    r.preferences = readArray<SettingPadesPreference>(json, "preferences", "pades");
    r.images = readArray<SettingPadesImage>(json, "images", "pades");
    return r;
}

ordered_json SettingPades::toJson() const {
    ordered_json out = ordered_json::object();
    out["preferences"] = writeArray(preferences);
    out["images"] = writeArray(images);
    appendUnknown(out, unknown);
    return out;
}

SettingCades SettingCades::fromJson(const ordered_json& json) {
    requireObjectOrNull(json, "cades");
    SettingCades r;
    r.unknown = unknownMembers(json, {"matrioska", "parallel", "counter"});
    r.matrioska = optString(json, "matrioska");
    r.parallel = optString(json, "parallel");
    r.counter = optString(json, "counter");
    return r;
}

ordered_json SettingCades::toJson() const {
    ordered_json out = ordered_json::object();
    out["matrioska"] = settings_json::toJson(matrioska);
    out["parallel"] = settings_json::toJson(parallel);
    out["counter"] = settings_json::toJson(counter);
    appendUnknown(out, unknown);
    return out;
}

SettingXades SettingXades::fromJson(const ordered_json& json) {
    requireObjectOrNull(json, "xades");
    SettingXades r;
    r.unknown = unknownMembers(json, {"quale"});
    r.quale = optString(json, "quale");
    return r;
}

ordered_json SettingXades::toJson() const {
    ordered_json out = ordered_json::object();
    out["quale"] = settings_json::toJson(quale);
    appendUnknown(out, unknown);
    return out;
}

SettingSignatures SettingSignatures::fromJson(const ordered_json& json) {
    requireObjectOrNull(json, "signatures");
    SettingSignatures r;
    r.unknown = unknownMembers(json, {"pades", "cades", "xades"});
    if (json.is_null())
        return r;
    r.pades = SettingPades::fromJson(member(json, "pades"));
    r.cades = SettingCades::fromJson(member(json, "cades"));
    r.xades = SettingXades::fromJson(member(json, "xades"));
    return r;
}

ordered_json SettingSignatures::toJson() const {
    ordered_json out = ordered_json::object();
    out["pades"] = writeOptional(pades);
    out["cades"] = writeOptional(cades);
    out["xades"] = writeOptional(xades);
    appendUnknown(out, unknown);
    return out;
}

PadesPreferences PadesPreferences::fromJson(const ordered_json& json) {
    requireObjectOrNull(json, "pades.preferences");
    PadesPreferences r;
    r.unknown = unknownMembers(json, {"visible", "all", "group", "personal"});
    if (json.is_null())
        return r;
    const auto required = [&](auto value, const char* key) {
        if (!value)
            throw SettingsJsonError(std::string("pades.preferences.") + key, "is required");
        return *value;
    };
    r.visible = required(optBool(json, "visible"), "visible");
    r.all = required(optString(json, "all"), "all");
    r.group = required(optString(json, "group"), "group");
    r.personal = required(optString(json, "personal"), "personal");
    return r;
}

ordered_json PadesPreferences::toJson() const {
    ordered_json out = ordered_json::object();
    out["visible"] = visible;
    out["all"] = all.toStdString();
    out["group"] = group.toStdString();
    out["personal"] = personal.toStdString();
    appendUnknown(out, unknown);
    return out;
}
