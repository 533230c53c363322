/*
 * Starts LocalPreferences on a test folder and checks what reaches the theme reader and what is
 * still there after a restart. The reader has to be set before init(), which passes the stored
 * theme to it and also returns it. The biometric test puts a memory store behind SecureStore and
 * shows that clearing works where biometrics are not supported.
 */
#include "core/local_preferences.h"
#include "core/biometric_credentials_service.h"
#include "core/locale_service.h"
#include "core/secure_store.h"

#include "clean_state.h"
#include "run_loop.h"
#include "test_home.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

using LocalPreferencesTest = CleanStateTest;

TEST_F(LocalPreferencesTest, ThemeTextReachesTheThemeReader) {
    QFile f(home.file(LocalPreferences::fileName()));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"({"theme_customizer": "{\"theme\":\"dark\"}"})");
    f.close();

    // This start value differs from both possible results, so a reader that was not called is
    // noticed.
    std::optional<QString> seen = QStringLiteral("not called");
    LocalPreferences::instance().setThemeReader([&](const std::optional<QString>& text) { seen = text; });
    // The theme is JSON kept as text inside JSON. One level of escaping is removed and the inner
    // document stays text.
    EXPECT_EQ(runTask(LocalPreferences::instance().init(home.path())), QStringLiteral("{\"theme\":\"dark\"}"));
    EXPECT_EQ(seen, QStringLiteral("{\"theme\":\"dark\"}"));
}

TEST_F(LocalPreferencesTest, NoStoredThemeGivesNoneAndUntranslatedKeysPersist) {
    std::optional<QString> seen = QStringLiteral("not called");
    LocalPreferences::instance().setThemeReader([&](const std::optional<QString>& text) { seen = text; });
    EXPECT_FALSE(runTask(LocalPreferences::instance().init(home.path())).has_value());
    EXPECT_FALSE(seen.has_value());

    LocaleService::instance().at(QStringLiteral("menu_open"));
    LocaleService::instance().at(QStringLiteral("menu_open"));
    // The second init() has to start from what the folder holds.
    LocalPreferences::resetInstance();
    runTask(LocalPreferences::instance().init(home.path()));
    EXPECT_EQ(LocaleService::instance().untranslatedKeys(), QStringList{QStringLiteral("menu_open")});
}

TEST(BiometricCredentials, DesktopHasNoneAndClearRemovesLeftovers) {
    MemorySecureStore secure;
    SecureStore::setInstance(&secure);
    runTask(secure.write(QStringLiteral("bio.userid"), QStringLiteral("u")));
    auto& bio = BiometricCredentialsService::instance();
    EXPECT_EQ(runTask(bio.support()), BiometricSupport::notSupported);
    EXPECT_FALSE(runTask(bio.hasStored()));
    EXPECT_FALSE(runTask(bio.authenticateAndLoad()).has_value());
    runTask(bio.clear());
    EXPECT_TRUE(secure.entries().isEmpty());
    secure.setFailing(true);
    EXPECT_NO_THROW(runTask(bio.clear()));
    // The store is a local object, so the pointer to it must be withdrawn before the test ends.
    SecureStore::setInstance(nullptr);
}

}  // namespace
