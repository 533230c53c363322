/*
 * Pins how strictjson::Reader treats members that are present, null, missing or of the wrong type,
 * and how members a record does not know survive a rewrite. A table of key, kind and expected
 * outcome runs through readAs, which folds the reader's return value or thrown error into one of
 * three results. The error type is the Reader's template argument, so the default one is checked
 * apart from CallersError. The last test takes unknown members out of one object and appends them
 * to another.
 */
#include "core/strict_json.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Json = nlohmann::ordered_json;

// The error a caller names: the reader throws it with the key and the problem.
struct CallersError : std::runtime_error {
    CallersError(const std::string& key, const std::string& problem)
        : std::runtime_error("caller: " + key + " " + problem) {}
};
using Read = strictjson::Reader<CallersError>;

enum class Kind { string, boolean, integer, integer64, object, array };
enum class Result { value, absent, refused };

// Only CallersError counts as a refusal. Another exception type leaves the function and fails the
// test, so the table also proves which error is thrown.
Result readAs(const Json& o, const char* key, Kind kind) {
    try {
        switch (kind) {
            case Kind::string:
                return Read::optString(o, key) ? Result::value : Result::absent;
            case Kind::boolean:
                return Read::optBool(o, key) ? Result::value : Result::absent;
            case Kind::integer:
                return Read::optInt(o, key) ? Result::value : Result::absent;
            case Kind::integer64:
                return Read::optInt64(o, key) ? Result::value : Result::absent;
            case Kind::object:
                return Read::optObject(o, key) ? Result::value : Result::absent;
            case Kind::array:
                return Read::optArray(o, key) ? Result::value : Result::absent;
        }
    } catch (const CallersError&) {
        return Result::refused;
    }
    return Result::refused;
}

TEST(StrictJson, NullReadsAsAbsentAndAWrongTypeRefusesTheRecord) {
    // The numbers sit on type limits: big is 2^63-1, which fits integer64 but not integer, and
    // huge is 2^64-1, one bit too wide for a signed 64-bit value.
    const Json o = Json::parse(R"({"s": "text", "b": true, "i": 7, "neg": -3, "f": 14.0, "n": null,
        "big": 9223372036854775807, "huge": 18446744073709551615, "o": {"k": 1}, "a": [1, 2]})");
    struct Case {
        const char* key;
        Kind kind;
        Result result;
    };
    const Case cases[] = {
        {"s", Kind::string, Result::value},         {"n", Kind::string, Result::absent},
        {"missing", Kind::string, Result::absent},  {"i", Kind::string, Result::refused},
        {"b", Kind::boolean, Result::value},        {"s", Kind::boolean, Result::refused},
        {"i", Kind::integer, Result::value},        {"neg", Kind::integer, Result::value},
        {"n", Kind::integer, Result::absent},       {"f", Kind::integer, Result::refused},  // 14.0 is no integer
        {"big", Kind::integer, Result::refused},    {"big", Kind::integer64, Result::value},
        {"huge", Kind::integer64, Result::refused}, {"s", Kind::integer64, Result::refused},
        {"o", Kind::object, Result::value},         {"n", Kind::object, Result::absent},
        {"a", Kind::object, Result::refused},       {"a", Kind::array, Result::value},
        {"o", Kind::array, Result::refused},
    };
    // A failure prints the kind as its position in Kind, so 2 means integer.
    for (const Case& c : cases)
        EXPECT_EQ(readAs(o, c.key, c.kind), c.result) << c.key << " as kind " << int(c.kind);
    EXPECT_EQ(Read::optString(o, "s"), QStringLiteral("text"));
    EXPECT_EQ(Read::optInt(o, "neg"), -3);
    EXPECT_EQ(Read::optInt64(o, "big"), std::numeric_limits<qint64>::max());
    EXPECT_EQ(Read::stringOr(o, "n", QStringLiteral("fallback")), QStringLiteral("fallback"));
    // A member of something that is no object is absent.
    EXPECT_EQ(readAs(Json::array({1}), "s", Kind::string), Result::absent);
}

TEST(StrictJson, RecordsMustBeObjectsAndTheDefaultErrorNamesTheKey) {
    EXPECT_NO_THROW(Read::object(Json::object(), "record"));
    // A default-constructed Json is null: objectOrNull lets it through, object refuses it.
    EXPECT_NO_THROW(Read::objectOrNull(Json(), "record"));
    EXPECT_THROW(Read::object(Json(), "record"), CallersError);
    EXPECT_THROW(Read::objectOrNull(Json("x"), "record"), CallersError);
    try {
        (void)strictjson::Reader<>::optBool(Json{{"flag", "yes"}}, "flag");
        // Reached only if optBool returns. The checks sit in the catch block, so without this line
        // a missing throw would pass unnoticed.
        FAIL();
    } catch (const JsonFieldError& e) {
        EXPECT_EQ(e.key(), "flag");
        EXPECT_STREQ(e.what(), "\"flag\" must be a boolean, not string");
    }
    EXPECT_STREQ(SettingsJsonError("lang", "is required").what(), "settings: \"lang\" is required");
}

TEST(StrictJson, UnknownMembersGoBackAfterTheRecordsOwnKeys) {
    const Json in = Json::parse(R"({"a": 1, "future": {"x": [true]}, "b": null, "later": "z"})");
    // A key on the list is known even when its value is null, so "b" is left out.
    const Json unknown = strictjson::unknownMembers(in, {"a", "b"});
    EXPECT_EQ(unknown.dump(), R"({"future":{"x":[true]},"later":"z"})");
    Json out = {{"a", 2}, {"later", "own"}};
    // The record's own "later" wins over the unknown "z", and only "future" is added, at the end.
    // The dump shows this because ordered_json keeps insertion order.
    strictjson::appendUnknown(out, unknown);
    EXPECT_EQ(out.dump(), R"({"a":2,"later":"own","future":{"x":[true]}})");
    EXPECT_EQ(strictjson::toJson(std::optional<int>()), Json());
    EXPECT_EQ(strictjson::toJson(std::optional<QString>(QStringLiteral("t"))), Json("t"));
}

}  // namespace
