#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// The local path of a "file:" address of this machine: an empty host or "localhost". Any other
// address (another host, another scheme) gives none, so a network share is never reached by
// way of a host name.
std::optional<QString> localFileFromUrl(const QUrl& url);
// The same for a text: a plain path stays as it is, a "file:" address is decoded (%20 and the like).
std::optional<QString> localFileFromText(const QString& pathOrUrl);
