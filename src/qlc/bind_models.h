#pragma once

#include <qcoro/qcorotask.h>

class QLCGetSignerResponse;
class Signer;

// Copies service answers into the model and the model back into the settings document.
class BindModels {
public:
    // A successful signer profile into the signer.
    static void bindGetSigner(Signer& signer, const QLCGetSignerResponse& profile);
    // The settings document into the interface settings, and one preference per PAdES preference
    // appended to the signer. Fails with QLCException "C.PAD.PREF" (a preference without key) or
    // "C.BIND.SETT" (anything else); preferences appended before stay.
    static QCoro::Task<> bindSignerSettings();
    // The signer's preferences and pictures into the document's PAdES section; fails with
    // QLCException "C.BIND.SETT" when the document has no such section or a picture has no key.
    static void bindSetSigner();
    // The workspace layout and the language into the document.
    static void bindSignerLayout();
};
