#pragma once

#include <QString>

#include <memory>

class SignaturePreference;

// Kind of a signature field. `p7m` is only ever asked for: a CAdES field on a ".p7m" document,
// stored as `cades` with the nested CAdES type.
enum class MySignType { pades = 0, cades = 1, p7m = 2, xades = 3, timestamp = 4, cmd = 5 };

// Indexes 1 and 3 exist without names; nothing assigns them. `signed` is a C++ keyword, hence
// the trailing underscore; the text form is still "MySignState.signed".
enum class MySignState { added = 0, signed_ = 2, cmd = 4 };

enum class CadesTypeList { none = 0, parallel = 1, matrioska = 2 };

enum class TimestampMode { attached = 0, detached = 1 };

// How the workspace shows a CAdES type: "", "(.p7m)", "(.p7m.p7m)".
QString displayText(CadesTypeList value);

// "MySignType.pades" and the like.
QString toText(MySignType value);
QString toText(MySignState value);
QString toText(CadesTypeList value);
QString toText(TimestampMode value);

// The signing options of one field.
struct FieldSettings {
    QString prefKey;
    CadesTypeList cadesType = CadesTypeList::none;
    TimestampMode timestampMode = TimestampMode::attached;
    bool reason = false;
    bool tsp = false;
    bool ltv = false;
    QString reasonText;
    bool scale = false;
    // Shared with the signer's preference list, not copied: an edited appearance shows at once.
    std::shared_ptr<SignaturePreference> preference;
    // Decided at confirmation: whether this field's signature will carry a timestamp.
    bool tspRequested = false;
};
