/*
 * Gives the enums of a signature field their text: toText yields the enum and value name joined by
 * a dot, and displayText the suffix shown for a CAdES type. Each toText overload switches over the
 * named values and leaves any other number to the line after the switch, which writes the number
 * itself, so no value comes out as an empty text.
 */
#include "core/models/field_settings.h"

QString toText(MySignType value) {
    // There is no default label, so a compiler that checks enum switches can report a value added
    // later without a case here.
    switch (value) {
        case MySignType::pades:
            return QStringLiteral("MySignType.pades");
        case MySignType::cades:
            return QStringLiteral("MySignType.cades");
        case MySignType::p7m:
            return QStringLiteral("MySignType.p7m");
        case MySignType::xades:
            return QStringLiteral("MySignType.xades");
        case MySignType::timestamp:
            return QStringLiteral("MySignType.timestamp");
        case MySignType::cmd:
            return QStringLiteral("MySignType.cmd");
    }
    return QStringLiteral("MySignType.") + QString::number(static_cast<int>(value));
}

QString toText(MySignState value) {
    switch (value) {
        case MySignState::added:
            return QStringLiteral("MySignState.added");
        case MySignState::signed_:
            return QStringLiteral("MySignState.signed");
        case MySignState::cmd:
            return QStringLiteral("MySignState.cmd");
    }
    // Index 1 or 3, which have no name, ends here: 1 gives "MySignState.1".
    return QStringLiteral("MySignState.") + QString::number(static_cast<int>(value));
}

QString toText(CadesTypeList value) {
    switch (value) {
        case CadesTypeList::none:
            return QStringLiteral("CadesTypeList.none");
        case CadesTypeList::parallel:
            return QStringLiteral("CadesTypeList.parallel");
        case CadesTypeList::matrioska:
            return QStringLiteral("CadesTypeList.matrioska");
    }
    return QStringLiteral("CadesTypeList.") + QString::number(static_cast<int>(value));
}

QString toText(TimestampMode value) {
    switch (value) {
        case TimestampMode::attached:
            return QStringLiteral("TimestampMode.attached");
        case TimestampMode::detached:
            return QStringLiteral("TimestampMode.detached");
    }
    return QStringLiteral("TimestampMode.") + QString::number(static_cast<int>(value));
}

QString displayText(CadesTypeList value) {
    // The value none and any unnamed number share the default and give a null string.
    switch (value) {
        case CadesTypeList::parallel:
            return QStringLiteral("(.p7m)");
        case CadesTypeList::matrioska:
            return QStringLiteral("(.p7m.p7m)");
        default:
            return QString();
    }
}
