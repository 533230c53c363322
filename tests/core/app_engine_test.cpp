/*
 * Pins down the version texts and platform answers, and the AppEngine queries that depend on
 * global state. Globals, the engine and the locale service are shared by the whole process, so
 * tests start from a CleanState or put back what they changed.
 */
#include "core/app_engine.h"
#include "core/platform_information.h"

#include "core/client_environment.h"
#include "core/locale_service.h"

#include "clean_state.h"
#include "run_loop.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(PlatformInformation, VersionTextsAndDesktopAnswers) {
    EXPECT_EQ(PlatformInformation::getApplicationVersion(),
              PlatformInformation::version() + " (build " + PlatformInformation::buildNumber() + ")");
    EXPECT_EQ(PlatformInformation::getApplicationRevision(),
              PlatformInformation::version() + "." + PlatformInformation::buildNumber());
    EXPECT_TRUE(PlatformInformation::isDesktopOrWebDesktop());
    EXPECT_FALSE(PlatformInformation::isMobile());
    EXPECT_EQ(PlatformInformation::documentsMode(), "save");
    // 800 wide by 1200 high is taller than wide, hence Orient:P.
    EXPECT_EQ(PlatformInformation::infoDebug(800, 1200, true, false, true, false),
              "W:800|H:1200|WebMob:false|Web:false|Mob:false|Orient:P|Mac:false|Win:true|H:true|L:false|R:true/false");
    // The error appears when the task is run, so the call is wrapped in runTask().
    EXPECT_THROW(runTask(CustomPlatform::getInstance()->exportFile("a", "b")), std::logic_error);
}

TEST(AppEngine, RevisionBeforeInitIsAProgrammingError) {
    const CleanState clean;
    EXPECT_FALSE(AppEngine::instance().initialized());
    EXPECT_THROW(AppEngine::instance().quilloraRevision(), std::logic_error);
}

TEST(AppEngine, OAuth2FlagIsComparedExactly) {
    // Neither case nor blanks are forgiven: "TRUE" and " true" both count as off.
    for (auto [flag, expected] : {std::pair{"true", true}, {"TRUE", false}, {"false", false}, {" true", false}}) {
        Globals::instance().oauth2Flag = QString::fromLatin1(flag);
        EXPECT_EQ(AppEngine::oauth2Enable(), expected) << flag;
    }
    Globals::instance().oauth2Flag = "false";
}

TEST(AppEngine, BrandTestTrimsAndIgnoresCase) {
    QTemporaryDir tables;
    // Both languages get a table, and the blanks around the name exercise the trimming.
    for (const char* code : {"it", "en"}) {
        QFile f(tables.filePath(QStringLiteral("lang_%1.json").arg(QLatin1String(code))));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"label.brand.name": " Parvex "})");
    }
    const CleanState clean;
    EXPECT_FALSE(AppEngine::brandIsParvex());  // no table: the key-derived text
    LocaleService::setTablesFolder(tables.path());
    ASSERT_TRUE(LocaleService::instance().changeNow(LanguageTypes::english));
    EXPECT_TRUE(AppEngine::brandIsParvex());
    // The temporary folder is deleted at the end of the test, so later tests get the built-in
    // tables back.
    LocaleService::setTablesFolder(QStringLiteral(":/brand/assets/l10n"));
}

}  // namespace
