/*
 * Turns "file:" addresses and plain paths into local paths, with the text version handing
 * addresses to the URL version.
 */
#include "platform/local_file_url.h"

std::optional<QString> localFileFromUrl(const QUrl& url) {
    if (!url.isValid() || url.scheme().compare(QStringLiteral("file"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    const QString host = url.host();
    if (!host.isEmpty() && host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    // toLocalFile would turn a host into a network share path.
    QUrl local = url;
    local.setHost(QString());
    const QString path = local.toLocalFile();
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

std::optional<QString> localFileFromText(const QString& pathOrUrl) {
    // Only the prefix decides, so a plain path holding "%20" is not decoded.
    if (pathOrUrl.startsWith(QStringLiteral("file:"), Qt::CaseInsensitive))
        return localFileFromUrl(QUrl(pathOrUrl));
    if (pathOrUrl.isEmpty())
        return std::nullopt;
    return pathOrUrl;
}
