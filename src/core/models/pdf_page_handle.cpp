/*
 * Makes page records whose key joins index, name and page number: 2, "a.pdf" and 3 give
 * "2-a.pdf-3".
 */
#include "core/models/pdf_page_handle.h"

QString PdfPageHandle::buildKey(int docIndex, const QString& name, int pageNumber) {
    return QString::number(docIndex) + QLatin1Char('-') + name + QLatin1Char('-') + QString::number(pageNumber);
}

std::shared_ptr<PdfPageHandle> PdfPageHandle::generic(int docIndex, const QString& name, int pageNumber) {
    return std::make_shared<PdfPageHandle>(buildKey(docIndex, name, pageNumber), pageNumber);
}
