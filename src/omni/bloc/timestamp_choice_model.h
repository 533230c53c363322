#pragma once

#include "core/logger.h"
#include "core/models/field_settings.h"
#include "documents/submission_params.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class FieldsService;
struct SignerPerm;

// A localisation key with its parameters, translated when shown.
struct L10nText {
    QString key;
    QStringList params;

    QString text() const;
    bool operator==(const L10nText&) const = default;
};

// One piece of a rich text: a key's text, or the literal (a number, a message) when the key is
// empty; emphasised pieces are bold, some of them in a colour.
enum class Emphasis { none, bold, green, blue };
struct RichPiece {
    QString key;
    QString literal;
    Emphasis emphasis = Emphasis::none;

    QString text() const;
    bool operator==(const RichPiece&) const = default;
};

// What the confirmation shows of one signature kind (PAdES or CAdES) in its timestamp block.
struct TimestampKindBlock {
    MySignType kind = MySignType::pades;
    int fields = 0;      // fields to sign of the kind
    int tspOn = 0;       // those whose own timestamp option is on
    bool mixed = false;  // some but not all have it on: the "choose" choice is offered
    ConfirmTimestamp choice = ConfirmTimestamp::empty;
    bool lockRed = false;  // the quota is used up or can't cover the request
    std::vector<RichPiece> tooltip;
    // The texts of the block, by kind.
    QString numberKey1, numberKey2, changeKey, noneKey, allKey, numKey;
};

// The timestamp choices of the OTP confirmation, without widgets: the defaults of each kind, the
// decision per field (tspRequested), the count of timestamps the run will request and the reason
// that holds Confirm back when the quota can't cover them. The dialog runs reset() whenever it
// rebuilds from a state, and blockReason() again when Confirm is pressed.
class TimestampChoiceModel {
public:
    // It reads the process-wide fields, submission parameters and quotas at each call, so a
    // signer replaced at a new sign-in is the one it sees.
    TimestampChoiceModel();

    // At every build: the enabled flag, usable quota, default choices and the dialog's height
    // from the base height of the page layout.
    void reset(double dialogBaseHeight);
    // Sets tspRequested on every PAdES and CAdES field to sign and the two counts.
    void applyTspRequested();
    // The text that holds Confirm back, or none.
    std::optional<L10nText> tspBlockReason();
    // The block of each kind with fields to sign, PAdES first; logs the decision.
    std::vector<TimestampKindBlock> blocks();
    // A choice of the user; the dialog then asks for the authentication again.
    void choose(MySignType kind, ConfirmTimestamp value);

    bool enabled() const { return enabled_; }
    int usable() const { return usable_; }
    int padesCount() const { return padesCount_; }
    int cadesCount() const { return cadesCount_; }
    double dialogHeight() const { return dialogHeight_; }
    // Timestamps the run requests: both kinds' counts and the timestamp fields.
    int requested() const;
    // The quota can't cover the request.
    bool isShort();

private:
    std::vector<RichPiece> tooltip(MySignType kind, int count);

    static FieldsService& fields();
    static SubmissionParams& params();
    static SignerPerm& perm();

    Logger logger_;
    bool enabled_ = false;
    int usable_ = 0;
    int padesCount_ = 0;
    int cadesCount_ = 0;
    double dialogHeight_ = 300;
};
