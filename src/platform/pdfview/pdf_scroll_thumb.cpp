/*
 * Paints a filled block with an optional label and turns mouse drags into steps along one axis for
 * onDrag; it never moves itself, which is left to the owner.
 */
#include "platform/pdfview/pdf_scroll_thumb.h"

#include <QMouseEvent>
#include <QPainter>

PdfScrollThumb::PdfScrollThumb(const PdfViewerParams::Thumb& params, Qt::Orientation orientation, QWidget* parent)
    : QWidget(parent), params_(params), orientation_(orientation) {
    setFixedSize(params.size);
    setCursor(Qt::PointingHandCursor);
}

void PdfScrollThumb::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), params_.color);
    if (params_.showPageNumber && !text.isEmpty()) {
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter, text);
    }
}

void PdfScrollThumb::mousePressEvent(QMouseEvent* event) {
    last_ = event->globalPosition();
    event->accept();
}

void PdfScrollThumb::mouseMoveEvent(QMouseEvent* event) {
    if (!last_)
        return;
    // Global positions keep the step right even if the owner moves this widget during the drag;
    // going from y 100 to 103 on a vertical thumb reports 3.
    const QPointF delta = event->globalPosition() - *last_;
    last_ = event->globalPosition();
    if (onDrag)
        onDrag(orientation_ == Qt::Vertical ? delta.y() : delta.x());
    event->accept();
}

void PdfScrollThumb::mouseReleaseEvent(QMouseEvent* event) {
    last_.reset();
    event->accept();
}
