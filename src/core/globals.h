#pragma once

#include <QString>

// The core's process-wide values, read and written on the main thread.
struct Globals {
    QString apiVersion;
    QString realmKey;
    QString oauth2Flag = QStringLiteral("false");
    bool discoveryOk = false;
    QString discoveryErrorCode;
    QString discoveryErrorMessage;
    QString openWithPath;

    static Globals& instance();
    // Tests and ClientEnvironment::resetInstance: the start values again.
    static void resetInstance();
};
