#include "widgets/my_card.h"

#include <cmath>

namespace {

// The card keeps room around its box for the shadow to fall in.
QMargins shadowRoom(const MyShadow& s) {
    const int r = int(std::ceil(ShadowPainter::reach(s.offset, s.spreadRadius, s.blurRadius)));
    return {r, r, r, r};
}

}  // namespace

MyCard::MyCard(QWidget* child, const MyCardOptions& o, QWidget* parent)
    : MyBox(child, o, shadowRoom(o.shadow.value_or(MyShadow())), parent),
      shadow_(o.shadow.value_or(MyShadow())),
      circle_(o.shape == MyBoxShape::circle) {}

void MyCard::paintBelow(QPainter& painter) {
    ShadowPainter::paint(painter, boxRect(), circle_ ? 0 : radius(), circle_, shadow_, shadow_.paintColor());
}
