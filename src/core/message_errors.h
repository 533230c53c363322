#pragma once

#include <QString>

// Turns an error code into the localised message to show. Codes are compared exactly.
class MessageErrors {
public:
    static QString authentication(const QString& code);
    static QString signing(const QString& code);

    // The localisation keys behind the two.
    static QString authenticationKey(const QString& code);
    static QString signingKey(const QString& code);
};
