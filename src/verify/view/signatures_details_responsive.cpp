/*
 * Shows a modal card with the verification report of the selected signature. The widget follows
 * the bloc's state: refresh drops the old card, checks the selection and makes a new state object,
 * which builds the header, the list of sibling signatures and the report. A resize moves the card
 * and rebuilds its body only when the layout switches between side by side and stacked. Small
 * helpers turn verdict codes into translation keys, colours and glyphs. The close icon, Escape and
 * the sibling rows change nothing themselves; they add events to the bloc.
 */
#include "verify/view/signatures_details_responsive.h"

#include "core/clock.h"
#include "core/locale_service.h"
#include "core/logger.h"
#include "core/models/document_signature.h"
#include "core/models/pdf_field_handle.h"
#include "core/trace_event.h"
#include "omni/bloc/omni_bloc.h"
#include "omni/bloc/omni_events.h"
#include "omni/panels/right_pane/field_rows.h"
#include "platform/bloc/state_follower.h"
#include "theme/app_theme.h"
#include "theme/brand_color.h"
#include "theme/brand_image.h"
#include "theme/theme_roles.h"
#include "widgets/custom_tooltip.h"
#include "widgets/focus_ring.h"
#include "widgets/layer_focus.h"
#include "widgets/my_container.h"
#include "widgets/my_divider.h"
#include "widgets/my_flex.h"
#include "widgets/my_icon.h"
#include "widgets/my_scroll_bar.h"
#include "widgets/my_text.h"

#include <QApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const Logger& logger() {
    static const Logger log(QStringLiteral("SignaturDetails"));
    return log;
}

QString tr(const QString& key) { return LocaleService::instance().translate(key); }
QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// The text and tooltip hold translation keys, not words to show: statusItem translates the text
// itself and hands the tooltip key to customTooltip. The tick is the default glyph, so a status
// that must not read as passed at a glance has to replace it.
struct Status {
    QString text;
    QString tooltip;
    QRgb color;
    IconGlyph glyph = BrandImage::instance().checkCircle;
};

Status status(const QString& item, const QString& value, QRgb color) {
    // For example, "validity" and "expired" give the key "verify.modal.validity.expired" and the
    // same key with ".tooltip" for the hint. A new value therefore needs both entries in the
    // translations.
    const QString key = QStringLiteral("verify.modal.") + item + QLatin1Char('.') + value;
    return {key, key + QStringLiteral(".tooltip"), color};
}

Status resultStatus(const QString& result) {
    const BrandColor& c = BrandColor::instance();
    if (result == QLatin1String("S"))
        return status(QStringLiteral("result"), QStringLiteral("success"), c.accent);
    if (result == QLatin1String("F"))
        return status(QStringLiteral("result"), QStringLiteral("failed"), c.danger);
    // Any code other than S and F, an empty one included, ends as unclear, so an unknown code is
    // never shown as a success.
    return status(QStringLiteral("result"), QStringLiteral("unclear"), c.warning);
}

// Expired, on hold and unclear share the warning colour; compromise alone takes the danger colour.
// Codes not listed fall through to unclear.
Status validityStatus(const QString& validity) {
    const BrandColor& c = BrandColor::instance();
    const QString item = QStringLiteral("validity");
    if (validity == QLatin1String("S"))
        return status(item, QStringLiteral("success"), c.accent);
    if (validity == QLatin1String("E"))
        return status(item, QStringLiteral("expired"), c.warning);
    if (validity == QLatin1String("H"))
        return status(item, QStringLiteral("hold"), c.warning);
    if (validity == QLatin1String("C"))
        return status(item, QStringLiteral("compromise"), c.danger);
    return status(item, QStringLiteral("unclear"), c.warning);
}

Status flagStatus(const QString& item, bool ok) {
    const BrandColor& c = BrandColor::instance();
    return status(item, ok ? QStringLiteral("success") : QStringLiteral("failed"), ok ? c.accent : c.danger);
}

// A signature that matches the bytes it covers, on a document changed after it, is not intact:
// the change reads in the orange and with the mark of a check that could not settle the verdict,
// never as an orange tick, which reads as passed at a glance.
Status integrityStatus(const SignatureVerification& v) {
    const QString item = QStringLiteral("integrity");
    // Both conditions are needed: a signature that is not valid skips this branch and stays failed
    // in the danger colour, even when the document was also changed later.
    if (v.valid && v.changedAfterSigning) {
        Status changed = status(item, QStringLiteral("changed"), BrandColor::instance().warning);
        changed.glyph = BrandImage::instance().unclear;
        return changed;
    }
    return flagStatus(item, v.valid);
}

// The brand blue of titles, labels and the close mark, on the theme's card; in dark the dark
// theme's primary, as the blue does not read there.
QRgb primaryInk() { return ThemeRoles::onCard(BrandColor::instance().primary, ColorRole::primary); }

// An omitted weight or colour stays an empty optional in the options, so it is passed on as not
// asked for rather than as a number chosen here.
MyText* text(const QString& value, MyTextType type, QWidget* parent, std::optional<int> weight = std::nullopt,
             std::optional<QRgb> color = std::nullopt, int maxLines = 0) {
    MyText::Options o;
    o.type = type;
    o.fontWeight = weight;
    o.color = color;
    o.maxLines = maxLines;
    return new MyText(value, o, parent);
}

QWidget* flex(QList<MyFlexItem> items, QWidget* parent) {
    MyFlexOptions o;
    // Vertical gaps in the report come from spacer widgets and dividers, so the grids add none of
    // their own between runs.
    o.runSpacing = 0;
    auto* grid = new MyFlex(std::move(items), o, parent);
    return grid;
}

// A label of 2 columns and its value of 9.
QWidget* labelValue(const QString& labelKey, QWidget* value, QWidget* parent) {
    // An empty key still makes a label, which holds its two columns so that a value without a
    // caption lines up under the value above it. The distinguished names in the report use this.
    auto* label =
        text(labelKey.isEmpty() ? QString() : tr(labelKey), MyTextType::bodyMedium, parent, 500, primaryInk());
    label->setObjectName(QStringLiteral("details.label"));
    return flex({{label, QStringLiteral("xs-2")}, {value, QStringLiteral("xs-9")}}, parent);
}

// Takes over both widgets: they become children of the row and go with it. The stretch at the end
// keeps the icon right after the text instead of at the far edge.
QWidget* withIcon(QWidget* value, QWidget* icon, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    value->setParent(row);
    layout->addWidget(value, 0, Qt::AlignVCenter);
    icon->setParent(row);
    layout->addWidget(icon, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    return row;
}

// Returns only the heading and its divider. The rows of the section are added after it, to the
// report's own column, by the caller.
QWidget* section(const QString& titleKey, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(text(tr(titleKey), MyTextType::titleSmall, box, 600, primaryInk()));
    column->addWidget(new MyDivider(9, 1, BrandColor::instance().divider, 0, box));
    return box;
}

QWidget* statusItem(const Status& s, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* icon = new MyIcon(s.glyph, 26, s.color, row);
    icon->setObjectName(QStringLiteral("status.icon"));
    customTooltip(icon, s.tooltip);
    layout->addWidget(icon, 0, Qt::AlignVCenter);
    auto* label = text(tr(s.text), MyTextType::bodyMedium, row, 600, std::nullopt, 2);
    label->setObjectName(QStringLiteral("status.text"));
    // The untranslated key stays on the label, so the verdict can be read from the widget in any
    // language. The result chip carries the same property.
    label->setProperty("key", s.text);
    // The stretch gives the label the width left by the icon, so a long translation can use its
    // two lines.
    layout->addWidget(label, 1, Qt::AlignVCenter);
    return row;
}

// maxLines: a chip whose column is too narrow wraps its text rather than cutting it.
QWidget* chip(const QString& value, QRgb color, QRgb textColor, double size, QWidget* parent, int maxLines = 1) {
    MyContainerOptions o;
    o.color = color;
    o.radius = 6;
    o.padding = QMargins(8, 6, 8, 6);
    MyText::Options t;
    t.type = MyTextType::bodyLarge;
    t.fontSize = size;
    t.fontWeight = 700;
    t.color = textColor;
    t.maxLines = maxLines;
    return new MyContainer(new MyText(value, t), o, parent);
}

QWidget* spacer(int h, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setFixedHeight(h);
    return box;
}

QWidget* bold(const QString& value, QWidget* parent) { return text(value, MyTextType::bodyMedium, parent, 700); }
QWidget* plain(const QString& value, QWidget* parent) { return text(value, MyTextType::bodyMedium, parent); }

// The parts of a DN between unescaped commas, blanks trimmed.
QStringList dnParts(const QString& dn) {
    QStringList parts;
    QString current;
    for (qsizetype i = 0; i < dn.size(); ++i) {
        const QChar ch = dn.at(i);
        // The backslash and the character after it are copied together and the index moves past
        // both, so an escaped comma does not split. "CN=Root\, A, C=IT" gives "CN=Root\, A" and
        // "C=IT". The backslash is kept for the caller to remove, and a lone one at the very end
        // is copied like any other character.
        if (ch == QLatin1Char('\\') && i + 1 < dn.size()) {
            current += ch;
            current += dn.at(++i);
        } else if (ch == QLatin1Char(',')) {
            parts << current.trimmed();
            current.clear();
        } else {
            current += ch;
        }
    }
    // No comma follows the last part, so it is added here. An empty DN gives one empty part, which
    // issuerCommonName skips because it has no equals sign.
    parts << current.trimmed();
    return parts;
}

}  // namespace

// Joins the signature family, its baseline level and the algorithms into one line. A PAdES
// signature with no timestamp and no algorithm names gives "PAdES,  PAdES_BASELINE_B,  RSA with
// SHA256". CAdES and P7M share one family name.
QString SignatureReportTexts::signatureType(const DocumentSignature& signature) {
    QString kind;
    switch (signature.signatureType.type) {
        case MySignType::pades:
            kind = QStringLiteral("PAdES,  PAdES");
            break;
        case MySignType::cades:
        case MySignType::p7m:
            kind = QStringLiteral("CAdES,  CAdES");
            break;
        case MySignType::xades:
            kind = QStringLiteral("XAdES,  XAdES");
            break;
        case MySignType::timestamp:
            kind = QStringLiteral("TSD,  TSD");
            break;
        case MySignType::cmd:
            kind = QStringLiteral("CMD,  CMD");
            break;
    }
    // A signature timestamp makes the signature level T; without one it is B.
    const bool stamped = signature.signatureType.hasTimestamp || !signature.tsaSerialNumber.isEmpty();
    kind += stamped ? QStringLiteral("_BASELINE_T") : QStringLiteral("_BASELINE_B");
    // The algorithm and the digest fall back separately, so one name can come from the signature
    // while the other is the default.
    const QString algorithm =
        signature.signatureAlgorithm.isEmpty() ? QStringLiteral("RSA") : signature.signatureAlgorithm;
    const QString digest = signature.digestAlgorithm.isEmpty() ? QStringLiteral("SHA256") : signature.digestAlgorithm;
    return kind + QStringLiteral(",  ") + algorithm + QStringLiteral(" with ") + digest;
}

// Prefers the common name in the issuer's own certificate. Without that certificate, or with an
// empty name in it, the name is taken from the issuer DN written in the signer's certificate, and
// is empty if that has no CN either.
QString SignatureReportTexts::issuerCommonName(const std::optional<CertChain>& issuer, const CertChain& signer) {
    if (issuer && issuer->commonName && !issuer->commonName->isEmpty())
        return *issuer->commonName;
    for (const QString& part : dnParts(signer.issuerDN.value_or(QString()))) {
        // Splits at the first equals sign only, so a value may contain more of them. The attribute
        // name is trimmed and upper-cased before the comparison, so "cn = Root" matches too, and
        // the first CN found wins.
        const qsizetype equals = part.indexOf(QLatin1Char('='));
        if (equals < 0 || part.left(equals).trimmed().toUpper() != QLatin1String("CN"))
            continue;
        QString name = part.mid(equals + 1).trimmed();
        // dnParts leaves escapes in place, so the escaped comma is turned back into a plain one
        // for display.
        name.replace(QStringLiteral("\\,"), QStringLiteral(","));
        return name;
    }
    return QString();
}

QString SignatureReportTexts::certificateDate(const std::optional<QString>& date) {
    // An absent date gives an empty text, so the row does not show a lone "(UTC)".
    if (!date || date->isEmpty())
        return QString();
    QString shown = *date;
    // The closing Z already means UTC and would say it twice: "10:00:00Z" becomes "10:00:00
    // (UTC)".
    if (shown.endsWith(QLatin1Char('Z')))
        shown.chop(1);
    return shown + QStringLiteral(" (UTC)");
}

// Takes milliseconds since the epoch and formats them in UTC, whatever the zone of the machine:
// 3661000 ends in "T01:01:01 (UTC)".
QString SignatureReportTexts::verifiedAt(qint64 atMs) {
    return QDateTime::fromMSecsSinceEpoch(atMs, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) +
           QStringLiteral(" (UTC)");
}

SiganturesDetailsState::SiganturesDetailsState(std::shared_ptr<const PdfFieldHandle> field,
                                               std::shared_ptr<MultidocDocument> document, const OmniServices& services)
    : field_(std::move(field)), document_(std::move(document)), services_(services) {
    // Field and document must not be null, as both are dereferenced here; refresh checks them
    // before it makes this object. The signature's own level comes first, and the field's level
    // serves when there is no signature.
    level_ = field_->documentSignature ? field_->documentSignature->level : field_->level;
    const bool cades = field_->type == MySignType::cades || field_->type == MySignType::p7m;
    // Siblings are listed only for CAdES and P7M, and only when the document has more than one
    // signature at this level. Other types count as single however many signatures they have, and
    // the count is not asked for them.
    multiple_ = cades && services_.signedCountAt(document_->key, level_) > 1;
}

QWidget* SiganturesDetailsState::headerSignatures(QWidget* parent) const {
    const BrandColor& c = BrandColor::instance();
    auto* header = new QWidget(parent);
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    MyText::Options t;
    t.type = MyTextType::titleMedium;
    t.fontSize = 16;
    t.fontWeight = 600;
    t.color = primaryInk();
    auto* title = new MyText(tr(QStringLiteral("verify.modal.title")), t, header);
    title->setObjectName(QStringLiteral("details.title"));
    MyContainerOptions o;
    o.padding = QMargins();
    o.color = 0x00000000;
    o.alignment = Qt::AlignRight;
    // The tap handler holds a guarded pointer and looks the bloc up at the time of the tap, so it
    // does nothing once the header is gone.
    QPointer<QWidget> from(header);
    o.onTap = [from] {
        if (OmniBloc* bloc = from ? OmniBloc::of(from) : nullptr)
            bloc->add(sharedEvent<OnPreferencesClosingEvent>());
    };
    auto* close = new MyContainer(new MyIcon(BrandImage::instance().close, 26, primaryInk()), o, header);
    close->setObjectName(QStringLiteral("details.close"));
    // Title and close icon fill twelve columns in both cases: 10 and 2 on the narrowest width, 11
    // and 1 from "sm" up.
    column->addWidget(flex({{title, QStringLiteral("xs-10 sm-11")}, {close, QStringLiteral("xs-2 sm-1")}}, header));
    column->addWidget(new MyDivider(9, 1, c.neutral, 0, header));
    return header;
}

void SiganturesDetailsState::documentSignedFields(QVBoxLayout* into, QWidget* parent) const {
    QPointer<QWidget> from(parent);
    for (const auto& h : services_.signedFieldsAt(document_->key, level_)) {
        if (!h->documentSignature)
            continue;
        // The handler captures a copy of the key rather than the field handle. A tap only sends
        // that key to the bloc; the selection does not change here.
        const QString key = h->key;
        auto* row = new SignedItem(
            h->documentSignature, h,
            [from, key] {
                if (OmniBloc* bloc = from ? OmniBloc::of(from) : nullptr)
                    bloc->add(std::make_shared<const OnSignedDetailEvent>(key));
            },
            AppTheme::theme().colorScheme.onBackground, parent);
        // The same 200 is the fixed width of the list's scroll area in buildBody, so change the
        // two together.
        row->setFixedSize(200, 35);
        into->addWidget(row);
    }
}

QWidget* SiganturesDetailsState::buildListSignatures(QWidget* parent) const {
    // Null means there is no list to show. The stacked layout tests for it, and the side-by-side
    // layout is chosen only when there are several signatures.
    if (!multiple_)
        return nullptr;
    auto* list = new QWidget(parent);
    list->setObjectName(QStringLiteral("details.siblings"));
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    documentSignedFields(column, list);
    column->addStretch(1);
    return list;
}

// Builds the whole report anew on each call, as a child of the given parent. The verdicts are
// worked out first, then the sections are added from top to bottom. Returns null without a
// signature, and both layouts then leave the report out.
QWidget* SiganturesDetailsState::buildDetailSignaure(QWidget* parent) const {
    const auto signature = field_ ? field_->documentSignature : nullptr;
    if (!signature)
        return nullptr;
    const BrandColor& c = BrandColor::instance();
    const CertChain signer = signature->getCert();
    const CertChain tsa = signature->getTimestampCert();
    // The issuer may be missing from the chain; its name and DN below then fall back to what the
    // signer's certificate says about it.
    const std::optional<CertChain> issuer = signature->getIssuerCert(signer.issuerSN.value_or(QString()));
    const SignatureVerification& v = signature->verification;
    const QString result = v.checkResult(signer);
    const QString validity = SignatureVerification::checkValidity(signer);
    const bool reliability = SignatureVerification::checkReliability(signer);
    const bool integrity = v.valid;
    // The timestamp counts as positive only when its check gives S and its certificate is also
    // reliable. This decides the colour and the tooltip of the lock icons, not the result chip.
    const bool tsaPositive = signature->timestampVerification.checkResult(tsa) == QLatin1String("S") &&
                             SignatureVerification::checkReliability(tsa);
    const Status r = resultStatus(result);
    const Status i = integrityStatus(v);
    const Status l = flagStatus(QStringLiteral("reliability"), reliability);
    const Status d = validityStatus(validity);

    // Writes down what goes into the timestamp's verdict, so that a lock in the caution colour can
    // be traced to the check behind it.
    logger().fine(QStringLiteral("SIGN.VERIFY.TSA sn:") + signature->tsaSerialNumber + QStringLiteral("|found:") +
                  flag(tsa.serialNumber.has_value()) + QStringLiteral("|ver:") + flag(v.analysed) +
                  QStringLiteral("|int:") + flag(integrity) + QStringLiteral("|st:") + tsa.status +
                  QStringLiteral("|std:") + tsa.statusDetail + QStringLiteral("|rev:") + tsa.revocation +
                  QStringLiteral("|revR:") + tsa.revocationReason + QStringLiteral("|val:") + tsa.validity +
                  QStringLiteral("|nb:") + tsa.notBefore.value_or(QString()) + QStringLiteral("|na:") +
                  tsa.notAfter.value_or(QString()) + QStringLiteral("|tRes:") +
                  signature->timestampVerification.checkResult(tsa) + QStringLiteral("|tRel:") +
                  flag(SignatureVerification::checkReliability(tsa)));
    // Filled only at the end, once all verdicts are known, and only when the finest level is
    // logged.
    TraceEvent trace(QStringLiteral("SIGN.VERIFY "));

    auto* report = new QWidget(parent);
    report->setObjectName(QStringLiteral("details.report"));
    auto* column = new QVBoxLayout(report);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // 1: the result, and the time of this report: a certificate's status, asked once a run, may
    // be older than the signature shown.
    // White reads on the green and red chips but not on the orange of an unclear result.
    auto* resultChip = chip(tr(r.text), r.color, ThemeRoles::textOn(r.color), 16, report);
    resultChip->setObjectName(QStringLiteral("details.result"));
    resultChip->setProperty("key", r.text);
    customTooltip(resultChip, r.tooltip);
    auto* verifiedLabel = text(tr(QStringLiteral("verify.modal.verified.at")), MyTextType::bodyMedium, report,
                               std::nullopt, std::nullopt, 2);
    customTooltip(verifiedLabel, QStringLiteral("verify.modal.verified.at.tooltip"));
    // White in light; in dark the page's colour, so that no white box glares from the dark card.
    const QRgb verifiedBox = ThemeRoles::page(c.surface);
    // The clock is read when the report is built, not when the signature was checked, so a rebuild
    // after a layout switch shows a later time.
    auto* verifiedChip = chip(SignatureReportTexts::verifiedAt(Clock::instance().nowMs()), verifiedBox,
                              ThemeRoles::readable(c.ink, ColorRole::ink, verifiedBox), 13, report, 2);
    verifiedChip->setObjectName(QStringLiteral("details.verified"));
    customTooltip(verifiedChip, QStringLiteral("verify.modal.verified.at.tooltip"));
    column->addWidget(flex({{resultChip, QStringLiteral("xs-6")},
                            {verifiedLabel, QStringLiteral("xs-2")},
                            {verifiedChip, QStringLiteral("xs-4")}},
                           report));
    // A damaged file may show another reader what this verdict did not check: said beside it.
    if (!signature->damage.isEmpty()) {
        auto* damaged = text(tr(QStringLiteral("verify.modal.damaged")), MyTextType::bodyMedium, report, 600,
                             ThemeRoles::onCard(c.danger, ColorRole::error), 3);
        damaged->setObjectName(QStringLiteral("details.damaged"));
        column->addWidget(spacer(8, report));
        column->addWidget(damaged);
    }
    column->addWidget(spacer(12, report));

    // 3: integrity, reliability and validity.
    auto* checks = new QWidget(report);
    // The icon keeps its size and the grid takes the rest of the row, split into three equal parts
    // of four columns.
    auto* checksRow = new QHBoxLayout(checks);
    checksRow->setContentsMargins(0, 0, 0, 0);
    checksRow->setSpacing(16);
    checksRow->addWidget(new MyIcon(BrandImage::instance().signature, 40, primaryInk(), checks), 0, Qt::AlignVCenter);
    checksRow->addWidget(flex({{statusItem(i, checks), QStringLiteral("xs-4")},
                               {statusItem(l, checks), QStringLiteral("xs-4")},
                               {statusItem(d, checks), QStringLiteral("xs-4")}},
                              checks),
                         1);
    column->addWidget(checks);
    column->addWidget(spacer(1, report));

    // 5-6: the signature.
    column->addWidget(section(QStringLiteral("verify.modal.sign.title"), report));
    auto* type = bold(SignatureReportTexts::signatureType(*signature), report);
    type->setObjectName(QStringLiteral("details.type"));
    column->addWidget(labelValue(QStringLiteral("verify.modal.sign.type"), type, report));
    // From here on this flag alone decides three things: the note after the signing date, the lock
    // beside it, and whether the timestamp section shows rows or the empty notice.
    const bool stamped = signature->signatureType.hasTimestamp;
    // The note in brackets tells the reader where the time comes from: the timestamp, shown as
    // UTC, or the signing machine's local setting, as its key ends in "tsp" or "locale".
    const QString date =
        signature->signingDate +
        (stamped ? QStringLiteral(" (UTC)     (") + tr(QStringLiteral("verify.modal.sign.date.tsp"))
                 : QStringLiteral(" (UTC)    (") + tr(QStringLiteral("verify.modal.sign.date.locale"))) +
        QStringLiteral(")");
    QWidget* dateValue = bold(date, report);
    dateValue->setObjectName(QStringLiteral("details.date"));
    // Makes a new icon on each call, since a widget can sit in one place only and a stamped report
    // shows the lock twice. Capturing by reference works because the lambda is used only inside
    // this method.
    auto lock = [&](int size) {
        auto* icon = new MyIcon(BrandImage::instance().lockClock, size, tsaPositive ? c.accent : c.caution, report);
        icon->setObjectName(QStringLiteral("details.lock"));
        customTooltip(icon, tsaPositive ? QStringLiteral("verify.modal.tresult.success.tooltip")
                                        : QStringLiteral("verify.modal.tresult.failed.tooltip"));
        return icon;
    };
    if (stamped)
        dateValue = withIcon(dateValue, lock(22), report);
    column->addWidget(labelValue(QStringLiteral("verify.modal.sign.date"), dateValue, report));
    column->addWidget(spacer(5, report));

    // 8-9: the signer's certificate.
    column->addWidget(section(QStringLiteral("verify.modal.cert.title"), report));
    auto* issuerName = bold(SignatureReportTexts::issuerCommonName(issuer, signer), report);
    issuerName->setObjectName(QStringLiteral("details.issuer"));
    column->addWidget(labelValue(QStringLiteral("verify.modal.cert.issuer"), issuerName, report));
    // The issuer's subject DN and the signer's issuer DN name the same party, so the second stands
    // in when the certificate is missing or its subject is empty.
    const QString issuerDn = issuer && issuer->subjectDN && !issuer->subjectDN->isEmpty()
                                 ? *issuer->subjectDN
                                 : signer.issuerDN.value_or(QString());
    column->addWidget(labelValue(QString(), plain(issuerDn, report), report));
    column->addWidget(
        labelValue(QStringLiteral("verify.modal.cert.signer"), bold(signature->getSignerName(), report), report));
    column->addWidget(labelValue(QStringLiteral("verify.modal.cert.sn"),
                                 bold(signer.subjectSerialNumber.value_or(QString()), report), report));
    column->addWidget(
        labelValue(QStringLiteral("verify.modal.cert.serial"), bold(signature->serialNumber, report), report));
    column->addWidget(labelValue(QStringLiteral("verify.modal.cert.cert.notbefore"),
                                 bold(SignatureReportTexts::certificateDate(signer.notBefore), report), report));
    column->addWidget(labelValue(QStringLiteral("verify.modal.cert.cert.notafter"),
                                 bold(SignatureReportTexts::certificateDate(signer.notAfter), report), report));
    column->addWidget(spacer(5, report));

    // 11-12: the timestamp.
    column->addWidget(section(QStringLiteral("verify.modal.tsp.title"), report));
    if (stamped) {
        // The certificate's name and issuer are read only when it was found, which its serial
        // number tells. The time below comes from the signature itself, so it can be shown even
        // without the certificate.
        const bool found = tsa.serialNumber.has_value();
        QWidget* tsaName = bold(found ? tsa.commonName.value_or(QString()) : QString(), report);
        column->addWidget(
            labelValue(QStringLiteral("verify.modal.tsp.issuer"), withIcon(tsaName, lock(22), report), report));
        column->addWidget(
            labelValue(QString(), plain(found ? tsa.issuerDN.value_or(QString()) : QString(), report), report));
        const QString time =
            signature->timestampDate.isEmpty() ? QString() : signature->timestampDate + QStringLiteral(" (UTC)");
        column->addWidget(labelValue(QStringLiteral("verify.modal.tsp.time"), bold(time, report), report));
        column->addWidget(labelValue(QStringLiteral("verify.modal.cert.cert.notbefore"),
                                     bold(SignatureReportTexts::certificateDate(tsa.notBefore), report), report));
        column->addWidget(labelValue(QStringLiteral("verify.modal.cert.cert.notafter"),
                                     bold(SignatureReportTexts::certificateDate(tsa.notAfter), report), report));
    } else {
        auto* empty = plain(tr(QStringLiteral("verify.modal.tsp.empty")), report);
        empty->setObjectName(QStringLiteral("details.tsp.empty"));
        column->addWidget(empty);
    }
    // Takes up spare height at the bottom, so the rows stay together at the top.
    column->addStretch(1);

    // The check spares the translations and the joining of strings when nothing would be logged.
    if (logger().isLoggable(LogLevel::FINEST)) {
        trace.append(QStringLiteral("|R:") + result)
            .append(QStringLiteral("|V:") + validity)
            .append(QStringLiteral("|R:") + flag(reliability))
            .append(QStringLiteral("|I:") + flag(integrity))
            .append(QStringLiteral("|LR:") + tr(r.text))
            .append(QStringLiteral("|LI:") + tr(i.text))
            .append(QStringLiteral("|LR:") + tr(l.text))
            .append(QStringLiteral("|LV:") + tr(d.text))
            .append(QStringLiteral("|CHG:") + signature->changeReason)
            .append(QStringLiteral("|DMG:") + signature->damage);
        logger().finest(trace.debug());
    }
    return report;
}

SignaturesDetailsResponsive::SignaturesDetailsResponsive(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("web.signatureDetails"));
    // Starts hidden; refresh shows the widget once there is a signature to report on.
    hide();
    // Escape does what the close icon does.
    keys_ = LayerFocus::hold(this, {[this] {
                                        if (OmniBloc* bloc = OmniBloc::of(this))
                                            bloc->add(sharedEvent<OnPreferencesClosingEvent>());
                                    },
                                    {}});
    if (OmniBloc* bloc = OmniBloc::of(this))
        new StateFollower(bloc, this, [this] { refresh(); });
}

// Centres a card of at most 900 by 600, with margins of at least 12 at the sides and 16 above and
// below. A window of 1200 by 800 gives x 150, y 100 and the full size; one of 800 by 500 gives 12,
// 16 and 776 by 468. The outer max keeps a tiny window from giving a negative size.
QRect SignaturesDetailsResponsive::cardRect(QSize window) {
    const int W = window.width();
    const int H = window.height();
    const int x = std::max((W - std::min(W, 900)) / 2, 12);
    const int y = std::max((H - std::min(H, 600)) / 2, 16);
    return QRect(x, y, std::max(0, W - 2 * x), std::max(0, H - 2 * y));
}

void SignaturesDetailsResponsive::refresh() {
    // A sibling's row that held the keys keeps them in the card made again for its report.
    QString focusedKey;
    // Must be read before the old card is hidden, as hiding a widget takes the focus from its
    // children. Only a row inside this card that has a field counts.
    if (auto* row = qobject_cast<FieldRowFrame*>(QApplication::focusWidget());
        row && card_ && card_->isAncestorOf(row) && row->field())
        focusedKey = row->field()->key;
    if (card_) {
        // Hidden at once but deleted later, because the state change may have come from a click on
        // a row of this very card, whose handler could still be running. The body is the card's
        // child and goes with it, so both pointers are cleared.
        card_->hide();
        card_->deleteLater();
        card_ = nullptr;
        body_ = nullptr;
    }
    state_.reset();
    OmniBloc* bloc = OmniBloc::of(this);
    const SigningStatePtr state = bloc ? bloc->state() : nullptr;
    const OmniServices& services = OmniBloc::servicesOf(this);
    const auto field = services.selectedSignedField();
    const auto document = field ? services.documentByKey(field->getDocKey()) : nullptr;
    // The card needs the verifying state, a selected signed field and its document, and no signing
    // field selected. If one of these fails the widget hides, with the old card and state already
    // dropped.
    if (!state || state->verifying != VerifingState::show || services.selectedSigningField() || !field || !document) {
        hide();
        return;
    }
    state_ = std::make_unique<SiganturesDetailsState>(field, document, services);
    card_ = new QWidget(this);
    card_->setObjectName(QStringLiteral("details.card"));
    auto* column = new QVBoxLayout(card_);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(0);
    column->addWidget(state_->headerSignatures(card_));
    column->addSpacing(8);
    // Must come before buildBody, which reads the card's width to choose the layout.
    card_->setGeometry(cardRect(size()));
    buildBody();
    card_->show();
    show();
    raise();
    // The rows are new widgets, so the one that had the focus is found again by its field's key.
    // Returning here keeps the layer from taking the focus off it; without a match the layer gets
    // it.
    for (FieldRowFrame* row : card_->findChildren<FieldRowFrame*>())
        if (!focusedKey.isEmpty() && row->field() && row->field()->key == focusedKey) {
            row->setFocus(Qt::TabFocusReason);
            return;
        }
    keys_->takeFocus();
}

// Chooses the layout for the current width and builds the list and the report again from the state
// object. The header is left as it is, so a resize can call this alone.
void SignaturesDetailsResponsive::buildBody() {
    if (!card_ || !state_)
        return;
    auto* column = static_cast<QVBoxLayout*>(card_->layout());
    if (body_) {
        // Deletion is delayed, so the old body has to leave the layout now or it would share the
        // column with the new one for a while.
        column->removeWidget(body_);
        body_->deleteLater();
    }
    // The 20 is the card layout's left and right margins of 10 each. resizeEvent uses the same
    // sum, and the two must agree or the body would be rebuilt needlessly or not at all.
    const int bodyWidth = card_->width() - 20;
    sideBySide_ = state_->multiple() && bodyWidth >= kSideBySideWidth;
    body_ = new QWidget(card_);
    body_->setObjectName(QStringLiteral("details.body"));
    // The report's scroll area is a Tab stop of its own: the arrows and the page keys scroll it.
    auto scrolled = [this](QWidget* inner, bool report) {
        auto* scroll = new QScrollArea(body_);
        scroll->setFrameShape(QFrame::NoFrame);
        // The content follows the width of the area, and with no horizontal bar long texts have to
        // wrap to be seen in full.
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        MyScrollBar::apply(scroll);
        if (report) {
            scroll->setObjectName(QStringLiteral("details.report"));
            scroll->setFocusPolicy(Qt::TabFocus);
            focusRing(scroll);
            // The ring runs along the area's own edge, where the parent clips it: the text keeps clear of it.
            inner->setContentsMargins(4, 4, 4, 4);
        }
        scroll->setWidget(inner);
        // Comes after setWidget, because QScrollArea turns the background fill of its widget on
        // there. Both fills are off so that the card colour drawn in paintEvent shows through.
        scroll->viewport()->setAutoFillBackground(false);
        inner->setAutoFillBackground(false);
        return scroll;
    };
    if (sideBySide_) {
        auto* row = new QHBoxLayout(body_);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(16);
        // Here the list and the report scroll separately, and only the report's area gets the Tab
        // stop and the focus ring. The list is never null here, as this layout needs several
        // signatures.
        auto* list = scrolled(state_->buildListSignatures(body_), false);
        list->setFixedWidth(200);
        row->addWidget(list);
        if (QWidget* report = state_->buildDetailSignaure(body_))
            row->addWidget(scrolled(report, true), 1);
    } else {
        // Here the list, when there is one, and the report share a single scroll area, so the list
        // moves away as the reader scrolls down.
        auto* inner = new QWidget(body_);
        auto* stacked = new QVBoxLayout(inner);
        stacked->setContentsMargins(0, 0, 0, 0);
        stacked->setSpacing(0);
        if (QWidget* list = state_->buildListSignatures(inner)) {
            stacked->addWidget(list);
            stacked->addSpacing(12);
            stacked->addWidget(new MyDivider(1, 1, BrandColor::instance().divider, 0, inner));
            stacked->addSpacing(8);
        }
        if (QWidget* report = state_->buildDetailSignaure(inner))
            stacked->addWidget(report);
        stacked->addStretch(1);
        auto* layout = new QVBoxLayout(body_);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(scrolled(inner, true));
    }
    // The stretch gives the body all the height left under the header.
    column->addWidget(body_, 1);
}

void SignaturesDetailsResponsive::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!card_)
        return;
    card_->setGeometry(cardRect(size()));
    // Rebuilding is needed only when the layout changes kind. Within one kind the Qt layouts adapt
    // to the new size, and the scroll position and focus are kept.
    const bool wide = state_ && state_->multiple() && card_->width() - 20 >= kSideBySideWidth;
    if (wide != sideBySide_)
        buildBody();
}

void SignaturesDetailsResponsive::mousePressEvent(QMouseEvent* event) {
    // The veil is modal: a press on it goes nowhere.
    event->accept();
}

void SignaturesDetailsResponsive::paintEvent(QPaintEvent*) {
    if (!card_)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The veil covers the whole widget and the card is painted over it at the card widget's
    // geometry. The card widget itself only holds the content, so its rounded background has to be
    // drawn here, veil first.
    p.fillRect(rect(), argb(colorOpacity(BrandColor::instance().slate, 0.4)));
    p.setPen(Qt::NoPen);
    p.setBrush(argb(AppTheme::theme().cardColor));
    p.drawRoundedRect(QRectF(card_->geometry()), 10, 10);
}
