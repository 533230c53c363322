#pragma once

#include "pdf/flattened_widgets.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QPdfDocument>
#include <QPdfDocumentRenderOptions>
#include <QSize>

#include <memory>
#include <optional>
#include <vector>

// A PDF loaded to draw its pages as a reader shows them, form widgets included. QtPdf draws no
// widget appearances, so a page that has some is drawn from a copy where qpdf made them part of
// the page. qpdf reads the file once, for the pages' sizes and rotations and for every copy.
// Made, used and dropped on one thread: it holds engine and qpdf state.
class PdfPageSource {
public:
    PdfPageSource() = default;
    PdfPageSource(const PdfPageSource&) = delete;
    PdfPageSource& operator=(const PdfPageSource&) = delete;
    ~PdfPageSource();

    // Loads the bytes into the engine and qpdf; false when the engine cannot read them. Widgets
    // are not looked at yet.
    bool load(QByteArray bytes);
    // Makes the copy that draws the widgets of the 0-based page given, or of every page not looked
    // at yet; a page without widgets to draw costs nothing after.
    void prepareWidgets(std::optional<int> only = std::nullopt);

    const QPdfDocument& document() const { return document_; }
    int pageCount() const { return document_.pageCount(); }
    // The pages as qpdf read them: their boxes and rotations; empty when qpdf cannot read the file.
    const std::vector<pdf::PdfPage>& pages() const;
    // Whether the 0-based page is drawn from a copy.
    bool drawsWidgets(int page) const;

    // As QPdfDocument::render; with the annotations flag set, widget appearances are drawn too (a
    // page whose widgets were not looked at yet is looked at first, with every other such page).
    QImage render(int page, QSize imageSize, QPdfDocumentRenderOptions options);

private:
    struct Copy {
        pdf::FlattenedWidgets widgets;  // its pages only: the bytes are the buffer's
        QBuffer buffer;
        QPdfDocument document;
    };
    Copy* copyOf(int page) const;

    QByteArray bytes_;
    QBuffer buffer_;
    QPdfDocument document_;
    std::unique_ptr<pdf::ViewReading> reading_;  // over bytes_
    std::vector<std::unique_ptr<Copy>> copies_;
};
