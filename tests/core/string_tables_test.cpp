/*
 * Compares the keys of the two string tables with each other and with the keys found in the source
 * tree. The tables are read from Qt resources, but the sources are read from disk while the test
 * runs, so QUILLORA_SOURCE_DIR must still exist then. Keys are gathered in sets, and each missing
 * one gets its own failure message.
 */
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

// Both string tables hold the same keys, and every key the code names exists in both. A key is
// named by a literal given to translate(...), translateParams(...) or l10nKey(...).
namespace {

QSet<QString> tableKeys(const QString& code) {
    QFile f(QStringLiteral(":/brand/assets/l10n/lang_") + code + QStringLiteral(".json"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << code.toStdString();
    // If the file did not open, this yields no bytes and the parse below throws, so the test
    // cannot go on with an empty table.
    const QByteArray bytes = f.readAll();
    const auto json = nlohmann::ordered_json::parse(bytes.constBegin(), bytes.constEnd());
    EXPECT_TRUE(json.is_object());
    QSet<QString> keys;
    for (const auto& [key, value] : json.items()) {
        EXPECT_TRUE(value.is_string()) << key;
        EXPECT_FALSE(value.get<std::string>().empty()) << code.toStdString() << ": " << key;
        keys.insert(QString::fromStdString(key));
    }
    return keys;
}

QSet<QString> keysUsedInCode() {
    // The key may stand bare, in a wrapper or after a u prefix: translate(u"a.b") yields a.b. A
    // key passed in a variable is not matched.
    static const QRegularExpression use(QStringLiteral(
        R"re(\b(?:translate|translateParams|l10nKey)\(\s*(?:QStringLiteral\(|QLatin1String\(|u)?"([^"\\]+)")re"));
    QSet<QString> keys;
    QDirIterator it(QStringLiteral(QUILLORA_SOURCE_DIR "/src"), {"*.cpp", "*.h"}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(f.readAll());
        for (auto m = use.globalMatch(text); m.hasNext();)
            keys.insert(m.next().captured(1));
    }
    return keys;
}

}  // namespace

TEST(StringTables, SameKeysInBothLanguagesAndEveryUsedKeyPresent) {
    const QSet<QString> it = tableKeys(QStringLiteral("it"));
    const QSet<QString> en = tableKeys(QStringLiteral("en"));
    for (const QString& k : it - en)
        ADD_FAILURE() << "missing in lang_en.json: " << k.toStdString();
    for (const QString& k : en - it)
        ADD_FAILURE() << "missing in lang_it.json: " << k.toStdString();

    const QSet<QString> used = keysUsedInCode();
    // With an empty set the loop below would pass without checking anything.
    EXPECT_TRUE(used.contains(QStringLiteral("code.error.sign.generic")));  // the scan works
    for (const QString& k : used) {
        EXPECT_TRUE(it.contains(k)) << "lang_it.json lacks " << k.toStdString();
        EXPECT_TRUE(en.contains(k)) << "lang_en.json lacks " << k.toStdString();
    }
}
