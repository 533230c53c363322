/*
 * Registers the font files of the resources with Qt once, when instance() is first called, and
 * maps each file's base name to the first family Qt reports for it. The lookups read only that
 * map, so a font that failed to load is treated like an unknown name.
 */
#include "core/models/signature_fonts.h"

#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>

#include "core/logger.h"

namespace {
const QString kTextFontName = QStringLiteral("Sans");
}

SignatureFonts& SignatureFonts::instance() {
    static SignatureFonts fonts;
    return fonts;
}

const QStringList& SignatureFonts::names() {
    static const QStringList list = {QStringLiteral("Salonica"), QStringLiteral("Nanum"),
                                     QStringLiteral("Dancing"),  QStringLiteral("Yellowtail"),
                                     QStringLiteral("Italiano"), QStringLiteral("Caveat")};
    return list;
}

SignatureFonts::SignatureFonts() {
    const QDir dir(QStringLiteral(":/fonts"));
    for (const QFileInfo& file : dir.entryInfoList(QDir::Files)) {
        const int id = QFontDatabase::addApplicationFont(file.filePath());
        const QStringList reported = QFontDatabase::applicationFontFamilies(id);
        if (id < 0 || reported.isEmpty()) {
            Logger(QStringLiteral("SignPreference ")).severe(QStringLiteral("FONT.LOAD.ERROR: ") + file.filePath());
            // One unusable file is logged and left out of the map; the loop goes on with the
            // others.
            continue;
        }
        // The key comes from the file name: "Dancing.ttf" is found as "Dancing", whatever family
        // the font itself reports.
        families_.insert(file.completeBaseName(), reported.first());
    }
}

QString SignatureFonts::family(const QString& name) const { return families_.value(name, name); }

QString SignatureFonts::textFamily() const { return families_.value(kTextFontName, QStringLiteral("sans-serif")); }

bool SignatureFonts::isLoaded(const QString& name) const { return families_.contains(name); }
