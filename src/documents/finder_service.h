#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

// Shows a document's file in the operating system's file manager, through the native host.
class FinderService {
public:
    // The host's "openFinder" request; its failures (NativeHostException) reach the caller.
    // Returns an empty text.
    QCoro::Task<QString> gotoFinder(QString fullPath);
};
