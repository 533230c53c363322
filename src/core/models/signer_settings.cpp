/*
 * Holds the process-wide settings object, built at the first instance() call and again at the
 * first one after a reset. The log level and language setters turn texts into the values the
 * program works with.
 */
#include "core/models/signer_settings.h"

#include "core/logger.h"
#include "core/models/global_settings.h"

#include <memory>

namespace {
std::unique_ptr<SignerSettings>& holder() {
    static std::unique_ptr<SignerSettings> settings;
    return settings;
}
}  // namespace

// Both keys are read from GlobalSettings once, here; a later change there shows only after
// resetInstance() and a new instance().
SignerSettings::SignerSettings()
    : dashKey(GlobalSettings::instance().dashKeySelected()), omniKey(GlobalSettings::instance().omniKeySelected()) {}

SignerSettings& SignerSettings::instance() {
    auto& settings = holder();
    if (!settings)
        settings.reset(new SignerSettings());
    return *settings;
}

// References obtained earlier from instance() dangle after this, so callers must fetch the object
// again.
void SignerSettings::resetInstance() { holder().reset(); }

void SignerSettings::setLogLevel(const QString& level) {
    if (level == QStringLiteral("debug")) {
        Logging::setRootLevel(LogLevel::FINEST);
        logLevel = level;
    } else if (level == QStringLiteral("error")) {
        Logging::setRootLevel(LogLevel::SEVERE);
        logLevel = level;
    } else {
        // An unknown text is stored as "info", so this setter leaves logLevel with one of its
        // three names.
        Logging::setRootLevel(LogLevel::FINE);
        logLevel = QStringLiteral("info");
    }
}

void SignerSettings::setLanguage(const QString& code) { selectedLanguage = languageFromCode(code); }

// The leading :: picks the free function; without it the name would resolve to this member, which
// takes no argument.
QString SignerSettings::languageCode() const { return ::languageCode(selectedLanguage); }
