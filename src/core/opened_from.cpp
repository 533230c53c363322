/*
 * Keeps the opener of a layer as a dynamic property on the layer itself, so the walk needs no
 * separate registry.
 */
#include "core/opened_from.h"

#include <QObject>
#include <QPointer>
#include <QVariant>

namespace {
constexpr const char* kProperty = "quillora.openedFrom";
}

namespace OpenedFrom {

void set(QObject* layer, QObject* opener) {
    layer->setProperty(kProperty, QVariant::fromValue(QPointer<QObject>(opener)));
}

const QObject* next(const QObject* object) {
    const QVariant opener = object->property(kProperty);
    // The property stays valid after its QPointer is cleared, so a destroyed opener ends the walk
    // with null instead of falling back to the parent.
    return opener.isValid() ? opener.value<QPointer<QObject>>().data() : object->parent();
}

}  // namespace OpenedFrom
