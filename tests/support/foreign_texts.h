/*
 * Finds texts left in the wrong language on a screen. tableTexts() loads the values of one
 * language's table, and foreignTexts() takes those found only in the other table and matches them
 * against what the widgets under root show. An empty result means that no such text was found.
 */
#pragma once

#include "core/locale_service.h"
#include "widgets/my_text.h"

#include <QAbstractButton>
#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSet>
#include <QWidget>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

// The texts of a string table.
inline QSet<QString> tableTexts(LanguageTypes language) {
    QFile f(LocaleService::tablePath(language));
    // A failed expectation does not stop the function; the parser then throws on the empty input.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    const auto table = nlohmann::ordered_json::parse(bytes.constBegin(), bytes.constEnd());
    QSet<QString> texts;
    for (auto it = table.begin(); it != table.end(); ++it)
        texts.insert(QString::fromStdString(it->get<std::string>()));
    return texts;
}

// The texts, placeholders and button labels under root that only the other language has; a
// text with parameters matches whatever stands in for them.
inline QStringList foreignTexts(const QWidget* root, LanguageTypes shown) {
    const LanguageTypes other = shown == LanguageTypes::italiano ? LanguageTypes::english : LanguageTypes::italiano;
    // Texts that both tables share are dropped, since they are right in either language.
    const QSet<QString> foreign = tableTexts(other) - tableTexts(shown);
    QStringList found;
    auto check = [&](const QString& raw) {
        const QString t = raw.trimmed();
        if (t.isEmpty())
            return;
        for (const QString& f : foreign) {
            // "%1", "%2" ... stand for any text.
            static const QRegularExpression param(QStringLiteral("%\\d"));
            // Only the fixed pieces are escaped, then joined by a wildcard: "Page %1 of %2" in
            // effect becomes "Page .* of .*" and matches "Page 3 of 10".
            QStringList pieces;
            for (const QString& piece : f.trimmed().split(param))
                pieces << QRegularExpression::escape(piece);
            const QString pattern = pieces.join(QStringLiteral(".*"));
            if (QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(t).hasMatch()) {
                found << t;
                return;
            }
        }
    };
    // findChildren looks at descendants of any depth but not at root itself.
    for (const MyText* t : root->findChildren<MyText*>())
        check(t->text());
    for (const QLineEdit* e : root->findChildren<QLineEdit*>())
        check(e->placeholderText());
    for (const QAbstractButton* b : root->findChildren<QAbstractButton*>())
        check(b->text());
    return found;
}
