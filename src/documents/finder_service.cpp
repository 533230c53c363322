/*
 * Awaits the native host's file-manager request, then yields an empty string.
 */
#include "documents/finder_service.h"

#include "platform/native_host.h"

QCoro::Task<QString> FinderService::gotoFinder(QString fullPath) {
    co_await NativeHost::instance().openFinder(fullPath);
    co_return QString();
}
