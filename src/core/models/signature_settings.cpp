/*
 * Copies signature records in both directions between the stored list and an editor, and answers
 * what the panel may offer for one. clone hands out an independent record to edit, and
 * changeSelected writes such a record back into the stored one and redraws it. Both dereference
 * preference without a test, as do the picture queries, so it must never be null.
 */
#include "core/models/signature_settings.h"

#include <QUuid>

QString toString(SettingsGroup group) {
    switch (group) {
        case SettingsGroup::group:
            return QStringLiteral("SettingsGroup.group");
        case SettingsGroup::personal:
            return QStringLiteral("SettingsGroup.personal");
        case SettingsGroup::all:
            break;
    }
    return QStringLiteral("SettingsGroup.all");
}

SignatureSettings SignatureSettings::clone() const {
    SignatureSettings copy;
    copy.key = key;
    copy.group = group;
    copy.desc = desc;
    copy.editable = editable;
    copy.reason = reason;
    copy.tsp = tsp;
    copy.ltv = ltv;
    copy.dirty = true;
    // Copying the record itself would copy only the pointer, and edits would then show at once in
    // the stored appearance and in the fields using it.
    copy.preference = std::make_shared<SignaturePreference>(*preference);
    return copy;
}

// The edited record is a by-value parameter, so it lives in the coroutine frame and theirs stays
// valid across the awaits. The key, group, desc and editable of this record are not taken over.
QCoro::Task<> SignatureSettings::changeSelected(SignatureSettings edited) {
    reason = edited.reason;
    tsp = edited.tsp;
    ltv = edited.ltv;

    SignaturePreference& mine = *preference;
    const SignaturePreference& theirs = *edited.preference;
    mine.layout = theirs.layout;
    mine.scale = theirs.scale;
    mine.image = theirs.image;
    if (!theirs.image.isEmpty())
        mine.imgKey = QUuid::createUuid().toString(QUuid::WithoutBraces);
    mine.builtImage = theirs.builtImage;
    mine.completeImage = theirs.completeImage;
    mine.signerName = theirs.signerName;
    mine.text = theirs.text;
    mine.reasonText = theirs.reasonText;
    mine.date = theirs.date;
    mine.fontFamily = theirs.fontFamily;
    mine.fontSize = theirs.fontSize;
    mine.graphicColor = theirs.graphicColor;
    mine.textColor = theirs.textColor;

    // Keep the appearance alive across the rendering even if the record is replaced meanwhile.
    const auto appearance = preference;
    // The picture taken from the copy may belong to an earlier state, so it is drawn again from
    // the values just assigned. refreshRation comes last because it measures this new
    // completeImage.
    appearance->completeImage = co_await appearance->createCompleteSignatureImage(appearance->layout);
    co_await appearance->refreshRation();
}

void SignatureSettings::setGroup(const std::optional<QString>& type) {
    // An optional without a value compares unequal to both texts and so falls through to all.
    if (type == QStringLiteral("personal"))
        group = SettingsGroup::personal;
    else if (type == QStringLiteral("group"))
        group = SettingsGroup::group;
    else
        group = SettingsGroup::all;
}

bool SignatureSettings::isImageEmpty() const { return preference->image.isEmpty(); }

// Never true together with isImgTextResettable, since the two differ in the picture test; both are
// false for a record that is not editable or has layout TEXT.
bool SignatureSettings::isImgTextEditable() const {
    return editable && preference->layout != SignatureLayout::TEXT && isImageEmpty();
}

bool SignatureSettings::isImgTextResettable() const {
    return editable && preference->layout != SignatureLayout::TEXT && !isImageEmpty();
}
