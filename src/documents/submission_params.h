#pragma once

#include "core/models/field_settings.h"

#include <QString>

// The timestamp choice for one kind of signature in the confirmation dialog.
enum class ConfirmTimestamp { empty = 0, choose = 1, none = 2, all = 3 };

// "ConfirmTimestamp.choose" and the like.
QString toText(ConfirmTimestamp value);

// The choices of one confirmation, carried from the dialog to the signing run. The run reads the
// OTP only, and clears it when it ends; the timestamp choices have become each field's
// tspRequested flag by then.
struct SubmissionParams {
    QString otp;
    ConfirmTimestamp padesTimestamp = ConfirmTimestamp::empty;
    ConfirmTimestamp cadesTimestamp = ConfirmTimestamp::empty;
    CadesTypeList cadesType = CadesTypeList::matrioska;
};
