/*
 * Supplies what the header's strict Reader and the records need around it: member lookup that does
 * not throw, the wording of type errors, and the round trip of uninterpreted members, which
 * unknownMembers collects on reading and appendUnknown puts back on writing.
 */
#include "core/strict_json.h"

namespace strictjson {

const Json& member(const Json& object, const std::string& key) {
    // Static, so the returned reference outlives the call; a found member's reference lasts only
    // as long as object does.
    static const Json null;
    if (!object.is_object())
        return null;
    const auto it = object.find(key);
    return it == object.end() ? null : *it;
}

std::string mustBe(const char* expected, const Json& value) {
    return std::string("must be ") + expected + ", not " + value.type_name();
}

Json unknownMembers(const Json& object, std::initializer_list<const char*> known) {
    Json out = Json::object();
    if (!object.is_object())
        return out;
    for (auto it = object.begin(); it != object.end(); ++it) {
        bool isKnown = false;
        for (const char* k : known)
            isKnown = isKnown || it.key() == k;
        if (!isKnown)
            out[it.key()] = it.value();
    }
    return out;
}

void appendUnknown(Json& out, const Json& unknown) {
    for (auto it = unknown.begin(); it != unknown.end(); ++it)
        if (!out.contains(it.key()))
            out[it.key()] = it.value();
}

Json toJson(const std::optional<QString>& value) { return value ? Json(value->toStdString()) : Json(); }
Json toJson(const std::optional<bool>& value) { return value ? Json(*value) : Json(); }
Json toJson(const std::optional<int>& value) { return value ? Json(*value) : Json(); }

}  // namespace strictjson
