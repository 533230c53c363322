#pragma once

#include "core/models/signature_settings.h"

#include <QString>

// The buffer of the preference panel: a copy of one stored preference that the edits go into,
// whether it differs from the stored one, and the values of the copy as last applied (shown).
class SignatureSelected {
public:
    SignatureSettings settings;  // the copy being edited
    // Open in the editor.
    bool editing = false;
    bool changed = false;

    QString signerName;
    quint32 graphicColor = 0xFFFFFFFF;
    QString fontFamily;
    QString text;
    quint32 textColor = 0xFFFFFFFF;
    int fontSize = 12;
    bool ltv = false;
    bool reason = false;
    bool tsp = false;
    bool scale = false;

    // Loads a copy of the stored preference; changed and the shown values stay.
    void set(const SignatureSettings& stored);
    // The shown values take the copy's.
    void setActual();

    // Each takes over what differs between the copy and the shown values and reports whether
    // anything did. An emptied template (or signer name) is refused: the shown text comes back.
    bool applyTxtChanges();
    bool applyImgChanges();
    bool applyOtherChanges();

    // Ends editing without dropping the copy; the next preview rebuild redraws from it.
    void cancel();
    // Drops the copy.
    void reset();
    // A preference is loaded.
    bool isEditable() const;
};
