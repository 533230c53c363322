#pragma once

#include "core/engaged_parameters.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

// The application engine: the revision sent with every request and the parameters of this start.
class AppEngine {
public:
    static AppEngine& instance();

    // Package information, folders, logging with its header lines, configuration, stored
    // settings, log level and string table, in that order. Called once by the start-up.
    QCoro::Task<> init();
    bool initialized() const { return revision_.has_value(); }

    // The revision text; reading it before init() is a programming error (std::logic_error).
    const QString& quilloraRevision() const;

    EngagedParameters engagedParameters;

    // The localised "label.brand.name", trimmed and lower-cased, is "parvex".
    static bool brandIsParvex();
    // The global OAuth2 flag is exactly "true".
    static bool oauth2Enable();

    // Tests only.
    static void resetInstance();

private:
    AppEngine() = default;
    std::optional<QString> revision_;
};
