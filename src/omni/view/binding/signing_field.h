#pragma once

#include "core/models/pdf_field_handle.h"
#include "omni/view/binding/resizeble_field.h"

#include <QString>
#include <QWidget>

#include <memory>

// The control the page overlays hold for one field.
class SigningField : public QWidget {
public:
    SigningField(std::shared_ptr<PdfFieldHandle> handle, QString key, QWidget* parent = nullptr);

    ResizebleField* field() const { return field_; }
    QString key;

private:
    ResizebleField* field_;
};
