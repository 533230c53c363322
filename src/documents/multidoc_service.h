#pragma once

#include "documents/selectiong_status.h"
#include "documents/sign_progress_status.h"

#include <QString>

#include <qcoro/qcorotask.h>

// The service that carries the open documents from intake to signing and saving.
class MultidocService {
public:
    static MultidocService& instance();

    // Marks documents and saves them. mode: "all", "signed" (the signed-unsaved ones) or the key
    // of one document; the placeholder and removed documents are never marked.
    QCoro::Task<> downloadDocuments(QString mode);

    SignProgressStatus signProgress;
    // The file-selection state of the intake service.
    SelectiongStatus selectingStatus;

private:
    MultidocService();
};
