#pragma once

class QObject;

// A layer shown over the whole window (a popup menu and its barrier) is a child of the window,
// outside the tree of the widget that opened it. Named here, that widget is where a walk up the
// parents (the machines' of()) goes on from the layer, whatever window the program runs in.
namespace OpenedFrom {

void set(QObject* layer, QObject* opener);
// The next object a walk up the parents visits after object: its opener when it names one (none
// once that opener is gone), else its parent.
const QObject* next(const QObject* object);

}  // namespace OpenedFrom
