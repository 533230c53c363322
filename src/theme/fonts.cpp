#include "theme/fonts.h"

#include <QDir>
#include <QFontDatabase>
#include <QHash>
#include <QMutex>

// Each face is registered once, when it is first asked for (faceFamily, iconFamily), so that a
// screen waits only for its own faces; load() registers the rest at once. Any thread may ask: the
// start registers the text faces on a worker while it waits for the network.

namespace {

// The shipped files, each registered once: those still waiting, and the family of each done.
struct ShippedFaces {
    QStringList waiting;
    QHash<QString, QString> familiesByFile;
    bool ok = true;

    ShippedFaces()
        : waiting(QDir(QStringLiteral(":/fonts/ui"))
                      .entryList({QStringLiteral("*.woff2"), QStringLiteral("*.ttf")}, QDir::Files)) {}

    bool add(QString file) {  // a copy: it may be the waiting entry it removes
        if (!waiting.removeOne(file))
            return familiesByFile.contains(file);
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/ui/") + file);
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (id < 0 || families.isEmpty()) {
            ok = false;
            return false;
        }
        familiesByFile.insert(file, families.first());
        return true;
    }
};

ShippedFaces& shipped() {
    static ShippedFaces faces;
    return faces;
}

QMutex& shippedMutex() {
    static QMutex mutex;
    return mutex;
}

// Registers the file, when it is not yet, and gives its family.
QString familyOf(const QString& file) {
    shipped().add(file);
    return shipped().familiesByFile.value(file);
}

// Registers every file whose name starts with prefix: the weights of one text face, so that a
// family several of them share ("IBM Plex Sans") has all of its weights.
void addFiles(const QString& prefix) {
    ShippedFaces& faces = shipped();
    QStringList files;
    for (const QString& file : faces.waiting)
        if (file.startsWith(prefix))
            files.append(file);
    for (const QString& file : files)
        faces.add(file);
}

// The files of the text faces, "<name>-latin-<weight>-normal.woff2", by their family.
struct TextFaces {
    const char* family;
    const char* file;
};
constexpr TextFaces kTextFaces[] = {{Fonts::kPoppins, "poppins"}, {Fonts::kIbmPlexSans, "ibm-plex-sans"}};

}  // namespace

bool Fonts::load() {
    const QMutexLocker locker(&shippedMutex());
    ShippedFaces& faces = shipped();
    while (!faces.waiting.isEmpty())
        faces.add(faces.waiting.first());
    return faces.ok;
}

QString Fonts::faceFamily(const QString& family, int weight) {
    const QMutexLocker locker(&shippedMutex());
    for (const TextFaces& faces : kTextFaces) {
        if (family != QLatin1String(faces.family))
            continue;
        addFiles(QLatin1String(faces.file) + QStringLiteral("-latin-"));
        const QString face =
            familyOf(QStringLiteral("%1-latin-%2-normal.woff2").arg(QLatin1String(faces.file)).arg(weight));
        return face.isEmpty() ? family : face;
    }
    return family;
}

QString Fonts::iconFamily(IconFont font) {
    const QMutexLocker locker(&shippedMutex());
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
