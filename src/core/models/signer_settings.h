#pragma once

#include "core/locale_service.h"

#include <QString>

// The user's interface settings; one instance for the process.
class SignerSettings {
public:
    static SignerSettings& instance();
    // Tests and logout: back to the values of a new instance.
    static void resetInstance();

    // "hidden" sends the user straight to the workspace.
    QString dashKey;
    QString omniKey;
    LanguageTypes selectedLanguage = LanguageTypes::italiano;
    QString recoveryUrl;
    QString supportUrl;
    QString guideUrl;
    // "debug", "info" or "error".
    QString logLevel = QStringLiteral("info");

    // Sets the root log level too: "debug" FINEST, "error" SEVERE, anything else FINE and "info".
    void setLogLevel(const QString& level);
    // "it" gives Italian, anything else (or none) English.
    void setLanguage(const QString& code);
    // "it" or "en".
    QString languageCode() const;

private:
    SignerSettings();
};
