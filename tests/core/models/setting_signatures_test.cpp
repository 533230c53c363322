/*
 * Checks the conversion of the signature settings from JSON to records and back. ordered_json
 * keeps the order of members, so comparing dumps covers order as well as values. Absent values are
 * mostly accepted and come back as null, empty lists or defaults, while values of the wrong type
 * end in SettingsJsonError. Members the records do not know are carried along, so that reading and
 * writing settings does not lose them.
 */
#include "core/models/setting_signatures.h"

#include <gtest/gtest.h>

using nlohmann::ordered_json;

namespace {

// The known keys stand in the order in which toJson writes them, with the unknown ones
// ("future.key", "mime", "order", "other", "future") last in their objects. Another order here
// would make the dumps differ.
const char* kFullSection = R"({
  "pades": {
    "preferences": [
      {"key": "p1", "type": "personal", "desc.loc.key": "pref.desc.1", "desc": "Mine", "editable": true,
       "reason": false, "tsp": true, "ltv": false, "signer.name": "Mario Rossi", "reason.text": "Approvo",
       "text": "Firmato da %n %s il %d", "date": "dd-MM-yyyy", "font.family": "Dancing", "font.size": 14,
       "color.text": "4280229663", "color.grap": "0xFF0000FF", "scale": false, "layout": "TOP",
       "img.key": "k1", "locks": "layout,text",
       "future.key": {"a": [1, 2]}}
    ],
    "images": [{"key": "k1", "base64": "iVBORw0KGgo=", "mime": "image/png"}],
    "order": 3
  },
  "cades": {"matrioska": "enable", "parallel": "disable", "counter": "x", "other": null},
  "xades": {"quale": "enveloped"},
  "future": true
})";

}  // namespace

// Unknown members survive too, written after the known keys.
TEST(SettingSignatures, RoundTripKeepsEveryValueAndKeyOrder) {
    const auto in = ordered_json::parse(kFullSection);
    const auto out = SettingSignatures::fromJson(in).toJson();
    // "other" is an unknown member whose value is null; it must come back as null, not vanish.
    EXPECT_EQ(out.dump(), in.dump());

    const auto prefs = ordered_json::parse(R"({"visible": false, "all": "disable", "group": "enable",
                                               "personal": "disable", "note": "n"})");
    EXPECT_EQ(PadesPreferences::fromJson(prefs).toJson().dump(), prefs.dump());
}

TEST(SettingSignatures, MissingPartsAreWrittenAsNullOrEmpty) {
    // Only "pades": the other sections come back as records with null values.
    auto s = SettingSignatures::fromJson(ordered_json::parse(R"({"pades": {"preferences": [], "images": []}})"));
    // Null fields are written out rather than left off, so the result has the same keys whatever
    // was given.
    EXPECT_EQ(s.toJson().dump(),
              R"({"pades":{"preferences":[],"images":[]},"cades":{"matrioska":null,"parallel":null,"counter":null},)"
              R"("xades":{"quale":null}})");

    // No "pades" inside a present section: empty lists.
    s = SettingSignatures::fromJson(ordered_json::object());
    ASSERT_TRUE(s.pades.has_value());
    EXPECT_TRUE(s.pades->preferences.empty());
    EXPECT_TRUE(s.pades->images.empty());

    // No section at all: three nulls.
    s = SettingSignatures::fromJson(ordered_json());
    EXPECT_FALSE(s.pades || s.cades || s.xades);
    EXPECT_EQ(s.toJson().dump(), R"({"pades":null,"cades":null,"xades":null})");

    // A preference without "editable" keeps it null; a null element gives an all-null record.
    const auto pades = SettingPades::fromJson(
        ordered_json::parse(R"({"preferences": [{"key": "a", "reason.text": "r"}, null], "images": [null]})"));
    ASSERT_EQ(pades.preferences.size(), 2u);
    EXPECT_FALSE(pades.preferences[0].editable.has_value());
    const auto written = pades.toJson();
    EXPECT_TRUE(written["preferences"][0]["editable"].is_null());
    // Only two keys were given, yet all twenty known ones are written, the absent ones as null. A
    // new known key changes this number.
    EXPECT_EQ(written["preferences"][0].size(), 20u);
    EXPECT_EQ(pades.preferences[1], SettingPadesPreference{});
    EXPECT_EQ(written["images"][0].dump(), R"({"key":null,"base64":null})");

    // For the permissions, null as a whole means the defaults: visible and everything enabled.
    EXPECT_EQ(PadesPreferences::fromJson(ordered_json()).toJson().dump(),
              R"({"visible":true,"all":"enable","group":"enable","personal":"enable"})");
}

TEST(SettingSignatures, FontSizeMustBeAnInteger) {
    auto pref = ordered_json::parse(R"({"key": "a", "font.size": 14})");
    EXPECT_EQ(SettingPadesPreference::fromJson(pref).fontSize, 14);
    EXPECT_EQ(SettingPadesPreference::fromJson(pref).toJson()["font.size"].dump(), "14");
    // The JSON library holds 14.0 as a floating-point number, so it is refused although its value
    // is whole.
    pref["font.size"] = 14.0;
    EXPECT_THROW(SettingPadesPreference::fromJson(pref), SettingsJsonError);
    // This is 2 to the power of 32: an integer in JSON, but beyond 32 bits. Plain narrowing would
    // turn it into 0 without an error.
    pref["font.size"] = 4294967296LL;
    EXPECT_THROW(SettingPadesPreference::fromJson(pref), SettingsJsonError);
}

TEST(SettingSignatures, MalformedInputIsRefused) {
    struct Case {
        const char* name;
        const char* json;
    };
    // A "pades" that is present must have both lists, even though a section without "pades" is
    // accepted. Values are not converted either: the number 4280229663 is refused where the string
    // "4280229663" is valid.
    const Case sectionCases[] = {
        {"pades without images", R"({"pades": {"preferences": []}})"},
        {"pades without preferences", R"({"pades": {"images": []}})"},
        {"pades not an object", R"({"pades": []})"},
        {"preferences not an array", R"({"pades": {"preferences": {}, "images": []}})"},
        {"preference not an object", R"({"pades": {"preferences": ["a"], "images": []}})"},
        {"number as color.text", R"({"pades": {"preferences": [{"color.text": 4280229663}], "images": []}})"},
        {"string as editable", R"({"pades": {"preferences": [{"editable": "true"}], "images": []}})"},
        {"number as image key", R"({"pades": {"preferences": [], "images": [{"key": 1}]}})"},
        {"number as quale", R"({"xades": {"quale": 1}})"},
        {"cades not an object", R"({"cades": "x"})"},
    };
    for (const auto& c : sectionCases)
        EXPECT_THROW(SettingSignatures::fromJson(ordered_json::parse(c.json)), SettingsJsonError) << c.name;
    // This builds a JSON string and parses nothing. At the top level an object or null is
    // accepted, but not a string.
    EXPECT_THROW(SettingSignatures::fromJson(ordered_json("x")), SettingsJsonError);

    // The defaults replace a null as a whole, not a single missing member, so an incomplete object
    // is refused.
    const Case permissionCases[] = {
        {"missing visible", R"({"all": "enable", "group": "enable", "personal": "enable"})"},
        {"missing personal", R"({"visible": true, "all": "enable", "group": "enable"})"},
        {"string as visible", R"({"visible": "true", "all": "enable", "group": "enable", "personal": "enable"})"},
    };
    for (const auto& c : permissionCases)
        EXPECT_THROW(PadesPreferences::fromJson(ordered_json::parse(c.json)), SettingsJsonError) << c.name;
}
