#pragma once

#include <QRectF>

#include <functional>

// Geometry of one page in the viewer's document coordinates, y downwards, page units.
struct ViewerPageGeometry {
    double pageWidth = 0;
    double pageHeight = 0;
    // The part of the document the viewer shows.
    QRectF visible;
    // Where the viewer puts the PDF rectangle with all four edges at 1 on that page; its bottom
    // is the page's bottom edge.
    QRectF pageCorner;
};

// What the field registry needs of the viewer of the selected document. The viewer binding
// implements it; without one the current page is 1 and new fields keep their default place.
class FieldsViewer {
public:
    virtual ~FieldsViewer() = default;
    virtual int currentPage() const = 0;
    // Runs fn later with the geometry of that page, once the viewer has its document loaded;
    // never when the selected document has no viewer.
    virtual void withPageGeometry(int page, std::function<void(const ViewerPageGeometry&)> fn) = 0;
};
