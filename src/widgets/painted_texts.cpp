/*
 * Remembers, for each widget, the texts of its last paint in one table keyed by the widget's
 * address. Constructing a PaintedTexts empties the widget's list, draw() and note() then append to
 * it, and of() hands back a copy, empty for a widget not in the table.
 */
#include "widgets/painted_texts.h"

#include <QHash>
#include <QPainter>
#include <QWidget>

namespace {

// Never freed: a widget may go after the statics do.
QHash<const QObject*, QList<PaintedText>>& painted() {
    static auto* all = new QHash<const QObject*, QList<PaintedText>>;
    return *all;
}

}  // namespace

PaintedTexts::PaintedTexts(const QWidget* widget) : widget_(widget) {
    auto& all = painted();
    // The key outlasts each paint, so a widget gets one destroyed connection however often it
    // paints.
    if (!all.contains(widget_))
        QObject::connect(widget_, &QObject::destroyed, [](QObject* gone) { painted().remove(gone); });
    all[widget_].clear();
}

void PaintedTexts::draw(QPainter& painter, const QRectF& box, int flags, const QString& text) {
    QRectF drawn;
    painter.drawText(box, flags, text, &drawn);
    drawn &= box;
    if (painter.hasClipping())
        drawn &= painter.clipBoundingRect();
    // A text clipped away entirely leaves no entry.
    if (!drawn.isEmpty())
        note(painter, drawn, text);
}

void PaintedTexts::note(const QPainter& painter, const QRectF& box, const QString& text) {
    painted()[widget_].append(
        {text, painter.transform().mapRect(box), painter.pen().color().rgba(), painter.font(), painter.opacity()});
}

QList<PaintedText> PaintedTexts::of(const QWidget* widget) { return painted().value(widget); }
