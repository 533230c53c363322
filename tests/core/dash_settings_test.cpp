/*
 * Fixes how strictly the dashboard menu settings are read from JSON and how they are written back.
 * A wrong type anywhere rejects the section, while absent or null values have defined defaults.
 */
#include "core/models/dash_settings.h"
#include "core/strict_json.h"

#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;

namespace {

// fromJson takes a pointer, where null stands for an absent section.
DashSettings read(const Json& section) { return DashSettings::fromJson(&section); }

TEST(DashSettings, AnyWrongTypeFailsTheWholeSection) {
    const Json entry = {{"key", "essential"}, {"enable", true}, {"active", false}, {"visible", true}};
    // Covers a section that is no object, a missing or null list, an object in place of a list,
    // entries that are no objects, a missing or numeric key, and flags that are not booleans. In
    // the last case a valid first entry does not save the section.
    const Json cases[] = {
        Json::array(),
        {{"dashmenu", Json::array()}},
        {{"dashmenu", Json::array()}, {"omnimenu", nullptr}},
        {{"dashmenu", Json::object()}, {"omnimenu", Json::array()}},
        {{"dashmenu", {3}}, {"omnimenu", Json::array()}},
        {{"dashmenu", {"essential"}}, {"omnimenu", Json::array()}},
        {{"dashmenu", {Json{{"enable", true}}}}, {"omnimenu", Json::array()}},
        {{"dashmenu", {Json{{"key", 5}}}}, {"omnimenu", Json::array()}},
        {{"dashmenu", Json::array()}, {"omnimenu", {Json{{"key", "left"}, {"visible", "true"}}}}},
        {{"dashmenu", {entry, Json{{"key", "x"}, {"active", 1}}}}, {"omnimenu", Json::array()}},
    };
    for (const Json& c : cases)
        EXPECT_THROW(read(c), SettingsJsonError) << c.dump();
}

TEST(DashSettings, AbsentFlagsAreFalseANullEntryIsAllTrueAndTheRoundTripKeepsAll) {
    const DashSettings none = DashSettings::fromJson(nullptr);
    EXPECT_TRUE(none.dashmenu.isEmpty() && none.omnimenu.isEmpty());
    EXPECT_TRUE(read(Json(nullptr)).dashmenu.isEmpty());

    // Three kinds of gap: flags left out read as false, a null entry gets an empty key with all
    // flags true, and a null flag reads as false.
    const DashSettings s = read(
        {{"dashmenu",
          {Json{{"key", "essential"}}, nullptr, Json{{"key", "extended"}, {"enable", nullptr}, {"visible", true}}}},
         {"omnimenu", {Json{{"key", "left"}, {"active", true}}}}});
    ASSERT_EQ(s.dashmenu.size(), 3);
    EXPECT_FALSE(s.dashmenu[0].enable || s.dashmenu[0].active || s.dashmenu[0].visible);
    EXPECT_TRUE(s.dashmenu[1].key.isEmpty());
    EXPECT_TRUE(s.dashmenu[1].enable && s.dashmenu[1].active && s.dashmenu[1].visible);
    EXPECT_FALSE(s.dashmenu[2].enable);
    EXPECT_FALSE(s.visible("essential"));
    EXPECT_TRUE(s.visible("extended"));

    const Json written = s.toJson();
    // ordered_json keeps the order of insertion, so the exact text can be compared.
    EXPECT_EQ(written.dump(), R"({"dashmenu":[{"key":"essential","enable":false,"active":false,"visible":false},)"
                              R"({"key":"","enable":true,"active":true,"visible":true},)"
                              R"({"key":"extended","enable":false,"active":false,"visible":true}],)"
                              R"("omnimenu":[{"key":"left","enable":false,"active":true,"visible":false}]})");
    EXPECT_EQ(read(written).toJson(), written);
}

}  // namespace
