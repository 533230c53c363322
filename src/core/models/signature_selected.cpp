/*
 * Moves values between the edited copy in settings and the plain shown members. set loads the
 * copy, setActual brings the shown members level with it, and the three apply methods later carry
 * over what was edited in the copy since then. set leaves the shown members as they were, so
 * setActual has to follow it, or the next apply call counts the old values as edits. None of the
 * apply methods touches changed; they only report.
 */
#include "core/models/signature_selected.h"

namespace {

// Takes over one edited value into its shown value; reports whether they differed.
template <typename T>
bool takeOver(const T& edited, T& shown) {
    if (edited == shown)
        return false;
    shown = edited;
    return true;
}

// The same for a text that may not become empty: an emptied edit gets the shown text back.
bool takeOverText(QString& edited, QString& shown) {
    if (edited == shown)
        return false;
    // A refused edit still returns true: with shown "A" and edited "", both end as "A". Two empty
    // texts are equal and never get here.
    if (edited.isEmpty())
        edited = shown;
    shown = edited;
    return true;
}

}  // namespace

void SignatureSelected::set(const SignatureSettings& stored) { settings = stored.clone(); }

void SignatureSelected::setActual() {
    const SignaturePreference& p = *settings.preference;
    signerName = p.signerName;
    fontFamily = p.fontFamily;
    graphicColor = p.graphicColor;
    textColor = p.textColor;
    fontSize = p.fontSize;
    text = p.text;
    ltv = settings.ltv;
    tsp = settings.tsp;
    reason = settings.reason;
    scale = p.scale;
}

bool SignatureSelected::applyTxtChanges() {
    SignaturePreference& p = *settings.preference;
    bool result = takeOverText(p.text, text);
    // takeOver stands left of ||, so it runs even when result is already true; the other way
    // round, a first difference would keep the later values from being taken over.
    result = takeOver(p.textColor, textColor) || result;
    result = takeOver(p.fontSize, fontSize) || result;
    return result;
}

bool SignatureSelected::applyImgChanges() {
    SignaturePreference& p = *settings.preference;
    bool result = takeOverText(p.signerName, signerName);
    result = takeOver(p.graphicColor, graphicColor) || result;
    result = takeOver(p.fontFamily, fontFamily) || result;
    return result;
}

bool SignatureSelected::applyOtherChanges() {
    bool result = takeOver(settings.ltv, ltv);
    result = takeOver(settings.tsp, tsp) || result;
    result = takeOver(settings.reason, reason) || result;
    result = takeOver(settings.preference->scale, scale) || result;
    return result;
}

void SignatureSelected::cancel() {
    editing = false;
    changed = false;
    settings.dirty = true;
}

void SignatureSelected::reset() {
    editing = false;
    changed = false;
    // The fresh record carries a new preference with layout EMPTY, which is what makes isEditable
    // false again.
    settings = SignatureSettings();
}

bool SignatureSelected::isEditable() const { return settings.preference->layout != SignatureLayout::EMPTY; }
