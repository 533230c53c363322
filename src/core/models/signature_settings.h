#pragma once

#include "core/models/signature_preference.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

// Who defined a signature preference.
enum class SettingsGroup { all, group, personal };

// "SettingsGroup.personal".
QString toString(SettingsGroup group);

// One named appearance of the user's signature with the options a new PAdES field takes from it.
// The appearance is shared with the fields that use it; a copy of the record shares it too, while
// clone() makes an independent one.
class SignatureSettings {
public:
    QString key;
    SettingsGroup group = SettingsGroup::all;
    QString desc;
    bool editable = true;  // the user may change the picture and the name picture
    bool reason = false;   // new fields put the reason into the signature
    bool tsp = false;      // new fields ask for a timestamp
    bool ltv = false;      // new fields ask for long-term validation data
    std::shared_ptr<SignaturePreference> preference = std::make_shared<SignaturePreference>();
    bool dirty = true;  // previews built from this record are out of date

    // An independent copy, dirty, whose appearance holds the same values (picture bytes shared:
    // they are only ever replaced, never changed in place).
    SignatureSettings clone() const;

    // This stored record takes over the edited copy, then redraws its complete image. A copy with
    // a picture always gets a new picture key, so the settings document stores the picture anew.
    QCoro::Task<> changeSelected(SignatureSettings edited);

    // "personal" and "group" exactly; anything else, or nothing, is all.
    void setGroup(const std::optional<QString>& type);

    bool isImageEmpty() const;
    // The panel may offer the signer-name input for the name picture.
    bool isImgTextEditable() const;
    // The panel may offer to remove the uploaded picture.
    bool isImgTextResettable() const;
};
