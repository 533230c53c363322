/*
 * Works out how many timestamps a signing run will request and whether the quota allows it.
 * reset() prepares the defaults, choose() stores a user's choice, and applyTspRequested() turns
 * the choices into a decision on each field and two counts. The block reason, the tooltips and the
 * red lock are then derived from those counts and the usable quota. Choices live in the shared
 * submission parameters and decisions in the shared fields, while the counts and quota are kept
 * here, so they are only as fresh as the last call that set them.
 */
#include "omni/bloc/timestamp_choice_model.h"

#include "core/locale_service.h"
#include "core/models/signer.h"
#include "core/models/signer_perm.h"
#include "documents/fields_service.h"
#include "documents/multidoc_service.h"

#include <array>

namespace {

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

QString number(int value) { return QString::number(value); }

RichPiece key(const char* k) { return {QString::fromLatin1(k), {}, Emphasis::none}; }
RichPiece bold(const QString& n) { return {{}, n, Emphasis::bold}; }

}  // namespace

QString L10nText::text() const {
    return params.isEmpty() ? LocaleService::instance().translate(key)
                            : LocaleService::instance().translateParams(key, params);
}

QString RichPiece::text() const { return key.isEmpty() ? literal : LocaleService::instance().translate(key); }

FieldsService& TimestampChoiceModel::fields() { return FieldsService::instance(); }
SubmissionParams& TimestampChoiceModel::params() { return MultidocService::instance().submissionParams; }
SignerPerm& TimestampChoiceModel::perm() { return Signer::instance().perm; }

TimestampChoiceModel::TimestampChoiceModel() : logger_(Logger::padded(QStringLiteral("WebAuthenticationOtp"), 22)) {}

// Rebuilds the timestamp settings first, because the counts and mixed flags read below come from
// the fields service.
void TimestampChoiceModel::reset(double dialogBaseHeight) {
    enabled_ = !perm().disabledTimestamp();
    fields().rebuildTspSettings();
    if (enabled_) {
        usable_ = perm().usableTimestamp();
        padesCount_ = fields().numSigningTimestampPades();
        cadesCount_ = fields().numSigningTimestampCades();
        // Starts from each field's own option; applyTspRequested() later overrides this for PAdES
        // and CAdES fields according to the choice of their kind.
        for (const auto& field : fields().fieldsToSign())
            field->fieldSettings.tspRequested = field->fieldSettings.tsp;
        // Only an empty choice gets a default, so a choice already made survives a rebuild of the
        // dialog. Mixed options give "choose"; otherwise a count of 2 gives "all" and a count of 0
        // gives "none".
        const auto defaultOf = [](ConfirmTimestamp& choice, bool mixed, int count) {
            if (choice != ConfirmTimestamp::empty)
                return;
            choice = mixed ? ConfirmTimestamp::choose : count > 0 ? ConfirmTimestamp::all : ConfirmTimestamp::none;
        };
        defaultOf(params().padesTimestamp, fields().padesTspMixed, padesCount_);
        defaultOf(params().cadesTimestamp, fields().cadesTspMixed, cadesCount_);
    } else {
        for (const auto& field : fields().fieldsToSign())
            field->fieldSettings.tspRequested = false;
    }
    // Room is added for each kind that has fields to sign, even if none has its option on. With a
    // base of 300 and both kinds present the height is 300 + 80 + 60 + 60 = 500; with timestamps
    // disabled it is 380.
    dialogHeight_ = dialogBaseHeight + 80;
    if (enabled_ && fields().numSigningFieldsPades() > 0)
        dialogHeight_ += 60;
    if (enabled_ && fields().numSigningFieldsCades() > 0)
        dialogHeight_ += 60;
    logger_.finest(QStringLiteral("WEB.AUTH.OTP.reset: "));
}

// Counts from zero on each call, so repeated calls do not add up. Fields of other types are
// skipped and keep their tspRequested value; requested() adds the timestamp fields separately.
void TimestampChoiceModel::applyTspRequested() {
    padesCount_ = 0;
    cadesCount_ = 0;
    for (const auto& field : fields().fieldsToSign()) {
        const bool pades = field->type == MySignType::pades;
        if (!pades && field->type != MySignType::cades)
            continue;
        // For three PAdES fields with options on, off, on: "all" requests 3, "choose" requests 2,
        // and "none" or a still empty choice requests 0.
        const ConfirmTimestamp choice = pades ? params().padesTimestamp : params().cadesTimestamp;
        const bool requested =
            choice == ConfirmTimestamp::all || (choice == ConfirmTimestamp::choose && field->fieldSettings.tsp);
        field->fieldSettings.tspRequested = requested;
        if (requested)
            ++(pades ? padesCount_ : cadesCount_);
    }
}

// Uses the counts as last stored; after choose() they stay the same until applyTspRequested() runs
// again.
int TimestampChoiceModel::requested() const { return padesCount_ + cadesCount_ + fields().numSigningFieldsTimestamp(); }

bool TimestampChoiceModel::isShort() {
    const int n = requested();
    // A usable quota of -1 is left out of the comparison. With 2 usable, one request of each kind
    // and one timestamp field make 3, so the quota is short. An exhausted quota matters here only
    // when something is requested.
    return (usable_ != -1 && usable_ < n) || (n > 0 && perm().exaustedTimestamp());
}

// With timestamps disabled only timestamp fields can block, since the per-kind choices are not
// applied; otherwise both kinds are counted too.
std::optional<L10nText> TimestampChoiceModel::tspBlockReason() {
    int n = fields().numSigningFieldsTimestamp();
    if (perm().disabledTimestamp()) {
        if (n > 0)
            return L10nText{QString::fromLatin1(l10nKey("form.complete.submit.tsp.notenabled")), {}};
        return std::nullopt;
    }
    // Must come before the counts are read, because choose() changes only the stored choice.
    applyTspRequested();
    n += padesCount_ + cadesCount_;
    if (n <= 0)
        return std::nullopt;
    if (perm().exaustedTimestamp())
        return L10nText{QString::fromLatin1(l10nKey("form.complete.submit.tsp.exhausted")), {}};
    const int u = usable_;
    // The parameters are the number needed, then the number usable: a request for 3 with 2 left
    // passes "3" and "2". An equal number is enough and does not block.
    if (u != -1 && u < n)
        return L10nText{QString::fromLatin1(l10nKey("form.complete.submit.tsp.notenough")), {number(n), number(u)}};
    return std::nullopt;
}

std::vector<TimestampKindBlock> TimestampChoiceModel::blocks() {
    // Brings the counts up to date before the log line, the red flag and the tooltips use them.
    applyTspRequested();
    logger_.finest(QStringLiteral("MARCHE.1: ") + boolText(fields().padesTspMixed) + QLatin1Char('|') +
                   boolText(fields().cadesTspMixed) + QLatin1Char(' ') + number(usable_) + QLatin1Char('|') +
                   number(padesCount_) + QLatin1Char('|') + number(cadesCount_) + QLatin1Char('|') +
                   toText(params().padesTimestamp) + QLatin1Char('|') + toText(params().cadesTimestamp));
    // The separate exhausted test matters when nothing is requested: isShort() is then false on
    // that ground, yet the lock still shows red.
    const bool red = perm().exaustedTimestamp() || isShort();
    std::vector<TimestampKindBlock> out;
    // A kind without fields to sign adds no block, so the result holds zero, one or two. The keys
    // are taken by position: the two number texts, change, none and num. Here the parameter
    // "fields" hides the member function of that name.
    const auto add = [&](MySignType kind, int fields, int tspOn, bool mixed, ConfirmTimestamp choice, int count,
                         std::array<const char*, 5> keys) {
        if (fields <= 0)
            return;
        // Designated initialisers must follow the declaration order of TimestampKindBlock, so
        // reordering its members means reordering these.
        out.push_back({.kind = kind,
                       .fields = fields,
                       .tspOn = tspOn,
                       .mixed = mixed,
                       .choice = choice,
                       .lockRed = red,
                       .tooltip = tooltip(kind, count),
                       .numberKey1 = QString::fromLatin1(keys[0]),
                       .numberKey2 = QString::fromLatin1(keys[1]),
                       .changeKey = QString::fromLatin1(keys[2]),
                       .noneKey = QString::fromLatin1(keys[3]),
                       // Both kinds label "all" alike.
                       .allKey = QString::fromLatin1(l10nKey("form.complete.pades.sign.all")),
                       .numKey = QString::fromLatin1(keys[4])});
    };
    add(MySignType::pades, fields().numSigningFieldsPades(), fields().numSigningTimestampPades(),
        fields().padesTspMixed, params().padesTimestamp, padesCount_,
        {l10nKey("form.complete.pades.number.1"), l10nKey("form.complete.pades.number.2"),
         l10nKey("form.complete.pades.change.tsp"), l10nKey("form.complete.pades.sign.none"),
         l10nKey("form.complete.pades.sign.num")});
    add(MySignType::cades, fields().numSigningFieldsCades(), fields().numSigningTimestampCades(),
        fields().cadesTspMixed, params().cadesTimestamp, cadesCount_,
        {l10nKey("form.complete.cades.number.1"), l10nKey("form.complete.cades.number.2"),
         l10nKey("form.complete.cades.change.tsp"), l10nKey("form.complete.cades.sign.none"),
         l10nKey("form.complete.cades.sign.num")});
    return out;
}

// Any kind other than CAdES sets the PAdES choice.
void TimestampChoiceModel::choose(MySignType kind, ConfirmTimestamp value) {
    (kind == MySignType::cades ? params().cadesTimestamp : params().padesTimestamp) = value;
}

// count belongs to one kind and selects the wording, while the number shown is the total of the
// whole run. With 2 PAdES and 1 CAdES requested, no timestamp field and 5 usable, the PAdES
// tooltip shows 3 and 5. The cases are tested from exhausted, through short, to sufficient.
std::vector<RichPiece> TimestampChoiceModel::tooltip(MySignType kind, int count) {
    const bool pades = kind != MySignType::cades;
    const QString n = number(requested());
    const QString u = number(usable_);
    const QString used = perm().tsaNumber.isEmpty() ? QStringLiteral("0") : perm().tsaNumber;
    if (perm().exaustedTimestamp()) {
        if (count > 0)
            return {key(l10nKey("form.complete.tsp.n.exau.tooltip.1")), bold(n),
                    key(l10nKey("form.complete.tsp.n.exau.tooltip.2")), bold(used),
                    key(l10nKey("form.complete.tsp.n.exau.tooltip.3"))};
        return {key(l10nKey("form.complete.tsp.exau.tooltip.1")), key(l10nKey("form.complete.tsp.exau.tooltip.2")),
                bold(used), key(l10nKey("form.complete.tsp.exau.tooltip.3"))};
    }
    // The exhausted case has already returned, so only the comparison of quota and request can
    // make this true.
    if (isShort())
        return {key(l10nKey("form.complete.tsp.notenough.tooltip.1")), bold(n),
                key(l10nKey("form.complete.tsp.notenough.tooltip.2")), bold(u),
                key(l10nKey("form.complete.tsp.notenough.tooltip.3"))};
    // With -1 there is no quota figure to show, so this text carries the request alone.
    if (count > 0 && usable_ == -1)
        return pades ? std::vector<RichPiece>{key(l10nKey("form.complete.pades.tsp.n.undef.tooltip.1")), bold(n),
                                              key(l10nKey("form.complete.pades.tsp.n.undef.tooltip.2"))}
                     : std::vector<RichPiece>{key(l10nKey("form.complete.cades.tsp.n.undef.tooltip.1")), bold(n),
                                              key(l10nKey("form.complete.cades.tsp.n.undef.tooltip.2"))};
    if (count > 0)
        return pades ? std::vector<RichPiece>{key(l10nKey("form.complete.pades.tsp.n.disp.tooltip.1")), bold(n),
                                              key(l10nKey("form.complete.pades.tsp.n.disp.tooltip.2")), bold(u),
                                              key(l10nKey("form.complete.pades.tsp.n.disp.tooltip.3"))}
                     : std::vector<RichPiece>{key(l10nKey("form.complete.cades.tsp.n.disp.tooltip.1")), bold(n),
                                              key(l10nKey("form.complete.cades.tsp.n.disp.tooltip.2")), bold(u),
                                              key(l10nKey("form.complete.cades.tsp.n.disp.tooltip.3"))};
    // From here on this kind requests nothing, so the texts leave out the request and give at most
    // the usable quota.
    if (usable_ == -1)
        return {pades ? key(l10nKey("form.complete.pades.tsp.undef.tooltip.1"))
                      : key(l10nKey("form.complete.cades.tsp.undef.tooltip.1"))};
    return pades ? std::vector<RichPiece>{key(l10nKey("form.complete.pades.tsp.disp.tooltip.1")),
                                          key(l10nKey("form.complete.pades.tsp.disp.tooltip.2")), bold(u),
                                          key(l10nKey("form.complete.pades.tsp.disp.tooltip.3"))}
                 : std::vector<RichPiece>{key(l10nKey("form.complete.cades.tsp.disp.tooltip.1")),
                                          key(l10nKey("form.complete.cades.tsp.disp.tooltip.2")), bold(u),
                                          key(l10nKey("form.complete.cades.tsp.disp.tooltip.3"))};
}
