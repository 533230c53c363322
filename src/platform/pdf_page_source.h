#pragma once

#include "pdf/flattened_widgets.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QPdfDocument>
#include <QPdfDocumentRenderOptions>
#include <QSize>

#include <optional>

// A PDF loaded to draw its pages as a reader shows them, form widgets included. QtPdf draws no
// widget appearances, so a page that has some is drawn from a copy where qpdf made them part of
// the page. Made, used and dropped on one thread: it holds engine and qpdf state.
class PdfPageSource {
public:
    PdfPageSource() = default;
    PdfPageSource(const PdfPageSource&) = delete;
    PdfPageSource& operator=(const PdfPageSource&) = delete;

    // Loads the bytes into the engine; false when it cannot read them. Widgets are not looked at yet.
    bool load(QByteArray bytes);
    // Makes the copy that draws the widgets of every page, or only of the 0-based page given; a
    // document without widgets to draw costs one reading of its objects and nothing after.
    void prepareWidgets(std::optional<int> only = std::nullopt);

    const QPdfDocument& document() const { return document_; }
    int pageCount() const { return document_.pageCount(); }
    // Whether the 0-based page is drawn from the copy.
    bool drawsWidgets(int page) const;

    // As QPdfDocument::render; with the annotations flag set, widget appearances are drawn too.
    QImage render(int page, QSize imageSize, QPdfDocumentRenderOptions options);

private:
    QByteArray bytes_;
    QBuffer buffer_;
    QPdfDocument document_;
    pdf::FlattenedWidgets widgets_;  // its pages only: the bytes are the copy's buffer
    QBuffer copyBuffer_;
    QPdfDocument copy_;
};
