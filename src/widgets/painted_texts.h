#pragma once

#include <QFont>
#include <QList>
#include <QRectF>
#include <QRgb>
#include <QString>

class QObject;
class QPainter;
class QWidget;

// A text a widget painted itself, not through a text widget.
struct PaintedText {
    QString text;
    QRectF box;    // the glyphs' bounds, in the widget's coordinates
    QRgb ink = 0;  // the pen
    QFont font;
    double opacity = 1;  // the painter's, below 1 while a widget fades in or out
};

// The texts a widget painted in its last paint, so that a reader of the screen finds them beside
// the texts of the widget tree. Opened at the start of each paint, which forgets the last one's.
class PaintedTexts {
public:
    explicit PaintedTexts(const QWidget* widget);
    PaintedTexts(const PaintedTexts&) = delete;
    PaintedTexts& operator=(const PaintedTexts&) = delete;

    // Draws as QPainter::drawText does, with the painter's font and pen, and notes the text.
    void draw(QPainter& painter, const QRectF& box, int flags, const QString& text);
    // Notes a text drawn otherwise, within box (in the painter's coordinates).
    void note(const QPainter& painter, const QRectF& box, const QString& text);

    static QList<PaintedText> of(const QWidget* widget);

private:
    const QObject* widget_;
};
