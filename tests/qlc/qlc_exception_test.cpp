/*
 * Checks that the two exception types are told apart by catch while both carry a code and a
 * message.
 */
#include "core/coded_exception.h"

#include <gtest/gtest.h>

// Callers tell a service refusal from a transport failure by type alone.
TEST(QlcExceptions, StaySeparateTypesWithOneBody) {
    // Throws the argument under its own type: were QLCException derived from
    // AuthenticationException, the first handler would take it and the prefix would read "auth".
    auto kindOf = [](auto thrown) -> std::string {
        try {
            throw thrown;
        } catch (const AuthenticationException& e) {
            return "auth " + std::string(e.what());
        } catch (const QLCException& e) {
            return "qlc " + e.code.toStdString() + "|" + e.message.toStdString();
        }
    };
    EXPECT_EQ(kindOf(QLCException(QStringLiteral("C001"), QStringLiteral("Timeout2"))), "qlc C001|Timeout2");
    EXPECT_EQ(kindOf(AuthenticationException(QStringLiteral("010"), QStringLiteral("refused"))), "auth 010 - refused");
    try {
        throw AuthenticationException(QStringLiteral("032"), QStringLiteral("x"));
    } catch (const CodedException& e) {
        EXPECT_EQ(e.code, QStringLiteral("032"));
    }
}
