/*
 * Wraps one field's handle in a ResizebleField child, which Qt's parent ownership destroys
 * together with this wrapper.
 */
#include "omni/view/binding/signing_field.h"

#include "omni/view/binding/resizeble_field.h"

SigningField::SigningField(std::shared_ptr<PdfFieldHandle> handle, QString fieldKey, QWidget* parent)
    : QWidget(parent), key(std::move(fieldKey)) {
    setObjectName(QStringLiteral("SigningField"));
    field_ = new ResizebleField(std::move(handle), this);
}
