#include "theme/fonts.h"

#include <QDir>
#include <QFontDatabase>
#include <QHash>

namespace {

QHash<QString, QString>& familiesByFile() {
    static QHash<QString, QString> families;
    return families;
}

QString familyOf(const QString& file) {
    Fonts::load();
    return familiesByFile().value(file);
}

// The files of the text faces, "<name>-latin-<weight>-normal.woff2", by their family.
struct TextFaces {
    const char* family;
    const char* file;
};
constexpr TextFaces kTextFaces[] = {{Fonts::kPoppins, "poppins"}, {Fonts::kIbmPlexSans, "ibm-plex-sans"}};

}  // namespace

bool Fonts::load() {
    static bool loaded = false;
    static bool ok = true;
    if (loaded)
        return ok;
    loaded = true;
    const QDir dir(QStringLiteral(":/fonts/ui"));
    for (const QString& file : dir.entryList({QStringLiteral("*.woff2"), QStringLiteral("*.ttf")}, QDir::Files)) {
        const int id = QFontDatabase::addApplicationFont(dir.filePath(file));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (id < 0 || families.isEmpty()) {
            ok = false;
            continue;
        }
        familiesByFile().insert(file, families.first());
    }
    return ok;
}

QString Fonts::faceFamily(const QString& family, int weight) {
    for (const TextFaces& faces : kTextFaces) {
        if (family != QLatin1String(faces.family))
            continue;
        const QString face =
            familyOf(QStringLiteral("%1-latin-%2-normal.woff2").arg(QLatin1String(faces.file)).arg(weight));
        return face.isEmpty() ? family : face;
    }
    return family;
}

QString Fonts::iconFamily(IconFont font) {
    switch (font) {
        case IconFont::material:
            return familyOf(QStringLiteral("material-icons-latin-400-normal.woff2"));
        case IconFont::materialOutlined:
            return familyOf(QStringLiteral("material-icons-outlined-latin-400-normal.woff2"));
        case IconFont::materialRound:
            return familyOf(QStringLiteral("material-icons-round-latin-400-normal.woff2"));
        case IconFont::lucide:
            return familyOf(QStringLiteral("lucide.ttf"));
        case IconFont::custom:
            break;
    }
    return {};
}
