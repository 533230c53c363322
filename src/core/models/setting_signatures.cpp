/*
 * Reads the signature settings from JSON into nested records and writes them back.
 * SettingSignatures::fromJson hands each section to its own record, and SettingPades goes through
 * readArray for its lists; PadesPreferences is a separate root. Each record keeps the members it
 * does not know in unknown and toJson appends them, so they survive a load and save. A value of
 * the wrong shape raises SettingsJsonError with its path, and no partly filled record is returned.
 */
#include "core/models/setting_signatures.h"

using nlohmann::ordered_json;
using Read = strictjson::Reader<SettingsJsonError>;
using Json = nlohmann::ordered_json;

namespace {

// Elements of a required array: null elements give empty records, other non-objects are refused.
template <typename Record>
std::vector<Record> readArray(const ordered_json& object, const std::string& key, const std::string& where) {
    // Null is tested before the type so that it is reported as required, not as a wrong type. A
    // text under pades.images gives the path "pades.images" and "must be an array, not string".
    const ordered_json& value = strictjson::member(object, key);
    if (value.is_null())
        throw SettingsJsonError(where + "." + key, "is required");
    if (!value.is_array())
        throw SettingsJsonError(where + "." + key, std::string("must be an array, not ") + value.type_name());
    std::vector<Record> out;
    out.reserve(value.size());
    for (const auto& element : value) {
        // Checked here as well as in the record's own fromJson, because only this place knows the
        // full path: "pades.images[]" instead of "images[]".
        Read::objectOrNull(element, where + "." + key + "[]");
        out.push_back(Record::fromJson(element));
    }
    return out;
}

template <typename Record>
ordered_json writeArray(const std::vector<Record>& records) {
    // Starts as an array so that an empty list is written as [] and not as null, which readArray
    // would refuse.
    ordered_json out = ordered_json::array();
    for (const auto& r : records)
        out.push_back(r.toJson());
    return out;
}

template <typename Record>
ordered_json writeOptional(const std::optional<Record>& record) {
    // A default ordered_json is null, so an unset record is written as null and its key stays in
    // the output.
    return record ? record->toJson() : ordered_json();
}

}  // namespace

SettingPadesImage SettingPadesImage::fromJson(const ordered_json& json) {
    Read::objectOrNull(json, "images[]");
    SettingPadesImage r;
    r.unknown = strictjson::unknownMembers(json, {"key", "base64"});
    r.key = Read::optString(json, "key");
    r.base64 = Read::optString(json, "base64");
    return r;
}

ordered_json SettingPadesImage::toJson() const {
    ordered_json out = ordered_json::object();
    out["key"] = strictjson::toJson(key);
    out["base64"] = strictjson::toJson(base64);
    strictjson::appendUnknown(out, unknown);
    return out;
}

SettingPadesPreference SettingPadesPreference::fromJson(const ordered_json& json) {
    Read::objectOrNull(json, "preferences[]");
    SettingPadesPreference r;
    // This list, the reads below and toJson must name the same members. A name that is read but
    // left out here would also land in unknown and be handed to appendUnknown on top of its
    // regular value.
    r.unknown = strictjson::unknownMembers(
        json, {"key",        "type",        "desc.loc.key", "desc",   "editable", "reason",      "tsp",
               "ltv",        "signer.name", "reason.text",  "text",   "date",     "font.family", "font.size",
               "color.text", "color.grap",  "scale",        "layout", "img.key",  "locks"});
    r.key = Read::optString(json, "key");
    r.type = Read::optString(json, "type");
    r.descLocKey = Read::optString(json, "desc.loc.key");
    r.desc = Read::optString(json, "desc");
    r.editable = Read::optBool(json, "editable");
    r.reason = Read::optBool(json, "reason");
    r.tsp = Read::optBool(json, "tsp");
    r.ltv = Read::optBool(json, "ltv");
    r.signerName = Read::optString(json, "signer.name");
    r.reasonText = Read::optString(json, "reason.text");
    r.text = Read::optString(json, "text");
    r.date = Read::optString(json, "date");
    r.fontFamily = Read::optString(json, "font.family");
    r.fontSize = Read::optInt(json, "font.size");
    r.colorText = Read::optString(json, "color.text");
    r.colorGrap = Read::optString(json, "color.grap");
    r.scale = Read::optBool(json, "scale");
    r.layout = Read::optString(json, "layout");
    r.imgKey = Read::optString(json, "img.key");
    r.locks = Read::optString(json, "locks");
    return r;
}

ordered_json SettingPadesPreference::toJson() const {
    ordered_json out = ordered_json::object();
    // ordered_json keeps insertion order, so the order of these assignments is the order of the
    // members in the output.
    out["key"] = strictjson::toJson(key);
    out["type"] = strictjson::toJson(type);
    out["desc.loc.key"] = strictjson::toJson(descLocKey);
    out["desc"] = strictjson::toJson(desc);
    out["editable"] = strictjson::toJson(editable);
    out["reason"] = strictjson::toJson(reason);
    out["tsp"] = strictjson::toJson(tsp);
    out["ltv"] = strictjson::toJson(ltv);
    out["signer.name"] = strictjson::toJson(signerName);
    out["reason.text"] = strictjson::toJson(reasonText);
    out["text"] = strictjson::toJson(text);
    out["date"] = strictjson::toJson(date);
    out["font.family"] = strictjson::toJson(fontFamily);
    out["font.size"] = strictjson::toJson(fontSize);
    out["color.text"] = strictjson::toJson(colorText);
    out["color.grap"] = strictjson::toJson(colorGrap);
    out["scale"] = strictjson::toJson(scale);
    out["layout"] = strictjson::toJson(layout);
    out["img.key"] = strictjson::toJson(imgKey);
    out["locks"] = strictjson::toJson(locks);
    strictjson::appendUnknown(out, unknown);
    return out;
}

SettingPades SettingPades::fromJson(const ordered_json& json) {
    Read::objectOrNull(json, "pades");
    SettingPades r;
    r.unknown = strictjson::unknownMembers(json, {"preferences", "images"});
    // A null section ends here with both lists empty, before the arrays become required. An object
    // must hold both arrays, though either may be empty.
    if (json.is_null())
        return r;
    r.preferences = readArray<SettingPadesPreference>(json, "preferences", "pades");
    r.images = readArray<SettingPadesImage>(json, "images", "pades");
    return r;
}

ordered_json SettingPades::toJson() const {
    ordered_json out = ordered_json::object();
    // Both arrays are written even when empty, so a record that came from null is saved in a form
    // that fromJson accepts.
    out["preferences"] = writeArray(preferences);
    out["images"] = writeArray(images);
    strictjson::appendUnknown(out, unknown);
    return out;
}

SettingCades SettingCades::fromJson(const ordered_json& json) {
    Read::objectOrNull(json, "cades");
    SettingCades r;
    r.unknown = strictjson::unknownMembers(json, {"matrioska", "parallel", "counter"});
    // No early return for null is needed: these members are optional, so a null section simply
    // gives a record without values.
    r.matrioska = Read::optString(json, "matrioska");
    r.parallel = Read::optString(json, "parallel");
    r.counter = Read::optString(json, "counter");
    return r;
}

ordered_json SettingCades::toJson() const {
    ordered_json out = ordered_json::object();
    out["matrioska"] = strictjson::toJson(matrioska);
    out["parallel"] = strictjson::toJson(parallel);
    out["counter"] = strictjson::toJson(counter);
    strictjson::appendUnknown(out, unknown);
    return out;
}

SettingXades SettingXades::fromJson(const ordered_json& json) {
    Read::objectOrNull(json, "xades");
    SettingXades r;
    r.unknown = strictjson::unknownMembers(json, {"quale"});
    r.quale = Read::optString(json, "quale");
    return r;
}

ordered_json SettingXades::toJson() const {
    ordered_json out = ordered_json::object();
    out["quale"] = strictjson::toJson(quale);
    strictjson::appendUnknown(out, unknown);
    return out;
}

SettingSignatures SettingSignatures::fromJson(const ordered_json& json) {
    Read::objectOrNull(json, "signatures");
    SettingSignatures r;
    r.unknown = strictjson::unknownMembers(json, {"pades", "cades", "xades"});
    // Null leaves all three sections unset, and toJson then writes each of them as null.
    if (json.is_null())
        return r;
    // Once the root is an object, each section is set even when its value is null. A null pades
    // therefore becomes an empty record and is written back as an object with two empty arrays,
    // not as null.
    r.pades = SettingPades::fromJson(strictjson::member(json, "pades"));
    r.cades = SettingCades::fromJson(strictjson::member(json, "cades"));
    r.xades = SettingXades::fromJson(strictjson::member(json, "xades"));
    return r;
}

ordered_json SettingSignatures::toJson() const {
    ordered_json out = ordered_json::object();
    out["pades"] = writeOptional(pades);
    out["cades"] = writeOptional(cades);
    out["xades"] = writeOptional(xades);
    strictjson::appendUnknown(out, unknown);
    return out;
}

PadesPreferences PadesPreferences::fromJson(const ordered_json& json) {
    Read::objectOrNull(json, "pades.preferences");
    PadesPreferences r;
    r.unknown = strictjson::unknownMembers(json, {"visible", "all", "group", "personal"});
    // Null is accepted and keeps the defaults of the record; only an object has to supply the four
    // members.
    if (json.is_null())
        return r;
    // Tests whether a value is present, not what it is, so visible = false passes. The first
    // absent member in the order of the calls below is the one reported, for example as
    // "pades.preferences.group".
    const auto required = [&](auto value, const char* key) {
        if (!value)
            throw SettingsJsonError(std::string("pades.preferences.") + key, "is required");
        return *value;
    };
    r.visible = required(Read::optBool(json, "visible"), "visible");
    r.all = required(Read::optString(json, "all"), "all");
    r.group = required(Read::optString(json, "group"), "group");
    r.personal = required(Read::optString(json, "personal"), "personal");
    return r;
}

ordered_json PadesPreferences::toJson() const {
    ordered_json out = ordered_json::object();
    // These four are plain values, not optionals, so they are written directly and never as null;
    // the texts go out as UTF-8.
    out["visible"] = visible;
    out["all"] = all.toStdString();
    out["group"] = group.toStdString();
    out["personal"] = personal.toStdString();
    strictjson::appendUnknown(out, unknown);
    return out;
}
