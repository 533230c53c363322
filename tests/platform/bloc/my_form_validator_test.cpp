/*
 * Registers form fields with a required flag, length bounds and sometimes a label, then runs the
 * validator that getValidation returns for a name. A validator takes an optional string and
 * answers an error text, or nullopt when the value passes. One test walks a table of values over
 * four fields; the other looks names up before and after they are added, and adds one name twice.
 */
#include "platform/bloc/my_form_validator.h"

#include <gtest/gtest.h>

namespace {

TEST(MyFormValidator, MessageTable) {
    MyFormValidator form;
    form.addField(QStringLiteral("userid"), std::make_shared<TextController>(), true, {{3, 60}},
                  QStringLiteral("Userid"));
    form.addField(QStringLiteral("password"), std::make_shared<TextController>(), true, {{6, 60}},
                  QStringLiteral("Password"));
    // These two fields pass no label, so the message is built from the field name with only its
    // first letter in upper case: textReason gives "Textreason is required".
    form.addField(QStringLiteral("txtText"), std::make_shared<TextController>(), false, {{3, 60}});
    form.addField(QStringLiteral("textReason"), std::make_shared<TextController>(), true, {{3, 60}});

    struct Case {
        const char* field;
        std::optional<QString> value;
        std::optional<QString> error;
    };
    // The bounds include their ends: 60 characters pass and 61 fail, and a six-character password
    // meets its minimum of 6. A field that is not required accepts an empty or absent value, yet
    // "ab" still breaks its minimum of 3.
    const Case cases[] = {
        {"userid", QStringLiteral("ab"), QStringLiteral("Longer than 3 characters")},
        {"userid", QString(), QStringLiteral("Userid is required")},
        {"userid", QString(61, QLatin1Char('x')), QStringLiteral("Lesser than 60 characters")},
        {"userid", QString(60, QLatin1Char('x')), std::nullopt},
        {"password", QStringLiteral("123456"), std::nullopt},
        {"password", std::nullopt, QStringLiteral("Password is required")},  // before any length rule
        {"txtText", QString(), std::nullopt},
        {"txtText", std::nullopt, std::nullopt},
        {"txtText", QStringLiteral("ab"), QStringLiteral("Longer than 3 characters")},
        {"textReason", QString(), QStringLiteral("Textreason is required")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.value.value_or(QStringLiteral("<none>")).toStdString());
        const auto validate = form.getValidation(QLatin1String(c.field));
        ASSERT_TRUE(validate);
        EXPECT_EQ(validate(c.value), c.error);
    }
}

TEST(MyFormValidator, FieldsAreReplacedAndUnknownNamesGiveNothing) {
    MyFormValidator form;
    EXPECT_EQ(form.getController(QStringLiteral("imgText")), nullptr);
    EXPECT_FALSE(form.getValidation(QStringLiteral("imgText")));

    auto first = std::make_shared<TextController>();
    first->setText(QStringLiteral("typed"));
    form.addField(QStringLiteral("imgText"), first, false, {{3, 60}});
    EXPECT_EQ(form.getController(QStringLiteral("imgText"))->text(), QStringLiteral("typed"));
    auto second = std::make_shared<TextController>();
    // The second registration turns the required flag on and drops the length bounds, so an empty
    // value that the first one would have let through now gives an error.
    form.addField(QStringLiteral("imgText"), second, true, {});
    EXPECT_EQ(form.getController(QStringLiteral("imgText")), second);
    EXPECT_EQ(form.getValidation(QStringLiteral("imgText"))(QString()), QStringLiteral("Imgtext is required"));
}

}  // namespace
