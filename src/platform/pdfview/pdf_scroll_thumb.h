#pragma once

#include "platform/pdfview/pdf_viewer_params.h"

#include <QPointF>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

// A green block on an edge of the view that shows where the view is and drags it along.
class PdfScrollThumb : public QWidget {
public:
    PdfScrollThumb(const PdfViewerParams::Thumb& params, Qt::Orientation orientation, QWidget* parent);

    std::function<void(double delta)> onDrag;
    QString text;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    PdfViewerParams::Thumb params_;
    Qt::Orientation orientation_;
    std::optional<QPointF> last_;
};
