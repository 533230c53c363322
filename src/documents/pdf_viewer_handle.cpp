/*
 * Copies the document's key, or leaves it empty for a null document, and gives each handle a
 * random viewer key.
 */
#include "documents/pdf_viewer_handle.h"

#include "core/models/multidoc_document.h"

#include <QUuid>

PdfViewerHandle::PdfViewerHandle(int index, const std::shared_ptr<MultidocDocument>& document)
    : _index(index),
      _key(document ? document->key : QString()),
      _qlDocument(document),
      _viewerKey(QUuid::createUuid().toString(QUuid::WithoutBraces)) {}
