/*
 * Gives each timestamp choice its qualified name as text; a number outside the four choices falls
 * past the switch, so a cast 7 becomes "ConfirmTimestamp.7".
 */
#include "documents/submission_params.h"

QString toText(ConfirmTimestamp value) {
    switch (value) {
        case ConfirmTimestamp::empty:
            return QStringLiteral("ConfirmTimestamp.empty");
        case ConfirmTimestamp::choose:
            return QStringLiteral("ConfirmTimestamp.choose");
        case ConfirmTimestamp::none:
            return QStringLiteral("ConfirmTimestamp.none");
        case ConfirmTimestamp::all:
            return QStringLiteral("ConfirmTimestamp.all");
    }
    return QStringLiteral("ConfirmTimestamp.") + QString::number(static_cast<int>(value));
}
