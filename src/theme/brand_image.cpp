/*
 * Serves the brand's shared icon and picture set and turns resource paths into pixmaps. A picture
 * is read from the Qt resources, rendered as SVG at physical pixel size and tagged with the device
 * pixel ratio. Its own size and the width coded in its file name can be asked for without drawing
 * it.
 */
#include "theme/brand_image.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QSvgRenderer>

const BrandImage& BrandImage::instance() {
    static const BrandImage images;
    return images;
}

// The pointers lead into this object and stay valid as long as it lives. The list is kept by hand:
// a new icon is covered only once it is added here.
QList<const IconGlyph*> BrandImage::allIcons() const {
    return {&settings,     &guide,           &information,    &support,     &userDetails,
            &fileDownload, &router,          &menuOutlined,   &dashboard,   &fileOpen,
            &highlightAlt, &fieldPades,      &fieldCades,     &fieldXades,  &timestamp,
            &zoomIn,       &zoomOut,         &folderOpen,     &cached,      &save,
            &email,        &download,        &remove,         &documents,   &signingFields,
            &signature,    &pictureAsPdf,    &notAllowed,     &checkCircle, &insertDriveFile,
            &errorOutline, &borderColor,     &changeCircle,   &abc,         &lockClock,
            &expandMore,   &expandLess,      &close,          &cloud,       &previous,
            &next,         &cloudDownload,   &cloudUpload,    &share,       &arrowRight,
            &editable,     &image,           &layoutTemplate, &artTrack,    &feed,
            &menu,         &person,          &logout,         &explore,     &swipe,
            &fileText,     &fileSpreadsheet, &mail,           &file,        &check,
            &editDocument, &sidePanel,       &login,          &unclear};
}

double AbstractImage::widthFromAssetName(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    const qsizetype underscore = name.indexOf(QLatin1Char('_'));
    // The 4 is the extension with its dot, and at least one character must stand before it.
    // "logo-company_90.svg" has 19 characters and its underscore at 12, so 19 - 4 - 12 - 1 = 2
    // characters, "90", are read below.
    if (underscore < 0 || name.size() - 4 <= underscore + 1)
        return 0;
    bool ok = false;
    const double width = name.mid(underscore + 1, name.size() - 4 - underscore - 1).toDouble(&ok);
    // "app_icon.svg" passes the length test, but "icon" is no number and gives 0.
    return ok ? width : 0;
}

QPixmap AbstractImage::picture(const QString& path, int width, qreal devicePixelRatio) {
    const QString resource = QStringLiteral(":/") + path;
    QFile file(resource);
    const QByteArray drawing = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    // Texts of the drawings name the family "Poppins": its faces are registered, and no other.
    // A drawing without text (the start-up screen's) waits for no font at all.
    if (drawing.contains("<text"))
        Fonts::faceFamily(QString::fromLatin1(Fonts::kPoppins), QFont::Normal);
    QSvgRenderer renderer(drawing);
    if (!renderer.isValid())
        return QPixmap(resource).scaledToWidth(qRound(width * devicePixelRatio), Qt::SmoothTransformation);
    const QSizeF own = renderer.defaultSize();
    // The height follows the drawing's own proportions: a 200 x 100 drawing at width 90 and ratio
    // 2 gets 180 x 90 pixels.
    const QSize pixels(qRound(width * devicePixelRatio), qRound(width * devicePixelRatio * own.height() / own.width()));
    QPixmap result(pixels);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    renderer.render(&painter);
    painter.end();
    result.setDevicePixelRatio(devicePixelRatio);
    return result;
}

QSizeF AbstractImage::pictureSize(const QString& path) {
    QSvgRenderer renderer(QStringLiteral(":/") + path);
    return renderer.isValid() ? QSizeF(renderer.defaultSize()) : QSizeF();
}
