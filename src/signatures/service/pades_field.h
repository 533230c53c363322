#pragma once

#include "core/models/pdf_page_handle.h"

#include <QImage>
#include <QString>

// One visible signature to add to a PDF. x and y are the upper-left corner on the page as
// displayed (its rotation applied), in points from the left and top edges.
struct PAdESField {
    PAdESField(int page, PageRotation rotation, QString name, QImage image, double x, double y, double width,
               double height)
        : page(page),
          rotation(rotation),
          name(std::move(name)),
          image(std::move(image)),
          x(x),
          y(y),
          width(width),
          height(height) {}

    int page;  // 1-based
    PageRotation rotation;
    QString name;
    QImage image;  // the appearance as drawn, handed to the PDF writer as pixels
    double x;
    double y;
    double width;
    double height;
    QString reason;
    bool timestamp = false;
    bool ltv = false;
};
