/*
 * Checks the signature details view, from the texts of its report to the card that shows it over
 * the page. Reports are tested in two ways: built straight from a SiganturesDetailsState, or
 * opened by selecting a signed field and emitting a state through the bloc. The fixture supplies a
 * PDF with one signature, an envelope with two parallel ones and, on request, documents changed
 * after signing. Clicks in the view only send events, so a test that wants the next report calls
 * showDetail() itself. Widgets are found by object name, and many are compared by translation key
 * so that the language does not matter.
 */
#include "../../omni/panels/right_pane/right_pane_fixture.h"

#include "core/clock.h"
#include "omni/bloc/omni_bloc.h"
#include "omni/panels/right_pane/field_rows.h"
#include "theme/brand_color.h"
#include "theme/brand_image.h"
#include "verify/view/signatures_details_responsive.h"
#include "widgets/custom_tooltip.h"
#include "widgets/my_icon.h"
#include "widgets/my_text.h"

namespace {

QString keyOf(QWidget* report, const char* name) {
    QWidget* w = report->findChild<QWidget*>(QLatin1String(name));
    return w ? w->property("key").toString() : QStringLiteral("<none>");
}

// The name may belong to the text itself or to a container around it; in a container the first
// MyText found counts.
QString textOf(QWidget* report, const char* name) {
    QWidget* w = report->findChild<QWidget*>(QLatin1String(name));
    MyText* t = w ? (qobject_cast<MyText*>(w) ? qobject_cast<MyText*>(w) : w->findChild<MyText*>()) : nullptr;
    return t ? t->text() : QStringLiteral("<none>");
}

}  // namespace

// The tests share one page, reached through view(), and the documents and handles below, which
// stay empty until documents() or one of the changed-document helpers fills them.
class DetailsTest : public RightPaneTest {
protected:
    // The cast is unchecked and the page is dereferenced, so open() has to run first. Ask again
    // for the card after each showDetail(), because the card may have been made anew.
    SignaturesDetailsResponsive& view() const {
        return *static_cast<SignaturesDetailsResponsive*>(page->layer(WebPage::signatureDetails));
    }
    // Selects a signed field the way the program does: the key is stored first, then the state
    // goes out, because the state itself does not say which field is meant. Events are processed
    // so that the view has reacted when this returns.
    void showDetail(const FieldsService::Handle& field) {
        FieldsService::instance().selectedSignedKey = field->key;
        bloc->emitNew(updatedState<FieldSignedSelectedState>());
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    // A PDF with one signature, and a .p7m whose outer level holds two parallel ones.
    void documents() {
        pdf = addPdf(QStringLiteral("contract.pdf"));
        p7m = add(QStringLiteral("deed.pdf.p7m"), QByteArray("envelope"), 1);
        p7m->p7mLevels = 1;
        FieldsService& fields = FieldsService::instance();
        padesBox = fields.addSignatureBox(*pdf, pdf->index, pdf->fileName,
                                          signature(QStringLiteral("Signature1"), QStringLiteral("Mario Rossi"),
                                                    QStringLiteral("PASSED"), QStringLiteral("GOOD")));
        auto anna = signature(QStringLiteral("Signature1"), QStringLiteral("Anna Bianchi"), QStringLiteral("PASSED"),
                              QStringLiteral("GOOD"), 1);
        // Only Anna's signature gets a timestamp, so the envelope's two signatures cover a report
        // with one and a report without.
        anna->signatureType.hasTimestamp = true;
        anna->tsaSerialNumber = QStringLiteral("42");
        anna->timestampDate = QStringLiteral("2026-03-04T10:21:00");
        auto luca = signature(QStringLiteral("Signature2"), QStringLiteral("Luca Verdi"), QStringLiteral("PASSED"),
                              QStringLiteral("REVOKED"), 1);
        // Luca's certificate is revoked and his signature marked invalid, which makes the second
        // handle the failed report in the tests below.
        luca->verification.valid = false;
        first = fields.addSignatureBox(*p7m, p7m->index, p7m->fileName, anna);
        second = fields.addSignatureBox(*p7m, p7m->index, p7m->fileName, luca);
        // A failed ASSERT leaves only this function, not the test that called it. Callers have to
        // ask HasFatalFailure() before they use the handles.
        ASSERT_TRUE(padesBox && first && second);
    }

    // A PDF whose one signature matches what it covers, with a later update that changed it (the
    // reason); one the file's damage shows, when damaged.
    FieldsService::Handle changedDocument(DocumentsStack::Document& doc, const QString& name, const QString& reason,
                                          bool damaged) {
        // The document goes to a fixture member through the reference, because a
        // SiganturesDetailsState needs it later together with the returned handle.
        doc = addPdf(name);
        auto record = signature(QStringLiteral("Signature1"), QStringLiteral("Mario Rossi"), QStringLiteral("PASSED"),
                                QStringLiteral("GOOD"));
        record->verification.changedAfterSigning = true;
        record->changeReason = reason;
        // Both kinds count as changed after signing and carry a reason; only a damaged one also
        // fills the damage text, which the report shows on a line of its own.
        if (damaged)
            record->damage = reason;
        return FieldsService::instance().addSignatureBox(*doc, doc->index, doc->fileName, record);
    }
    // Changed through cross-reference data that lies.
    FieldsService::Handle damagedDocument() {
        return changedDocument(shadow, QStringLiteral("shadow.pdf"),
                               QStringLiteral("the cross-reference entry of object 5 0 points at object 9 0"), true);
    }
    // A page changed by an ordinary update.
    FieldsService::Handle changedDocument() {
        return changedDocument(changed, QStringLiteral("amended.pdf"), QStringLiteral("object 4 0 was changed"), false);
    }

    // A fresh page in the given language, showing the documents above.
    void openIn(LanguageTypes language) {
        // Order matters here: the language is set before the new page builds its texts, the old
        // page goes before its documents are cleaned away, and the signature records are reset
        // before documents() adds new ones. Handles from an earlier round must not be used after
        // this call.
        LocaleService::instance().changeNow(language);
        page.reset();
        DocumentsTest::clean();
        DocumentsSignatures::resetInstance();
        open();
        documents();
    }

    DocumentsStack::Document pdf;
    DocumentsStack::Document p7m;
    DocumentsStack::Document shadow;
    DocumentsStack::Document changed;
    FieldsService::Handle padesBox;
    FieldsService::Handle first;
    FieldsService::Handle second;
};

TEST(SignaturesDetails, CardFrame) {
    // Small areas keep a margin of 12 at the sides and 16 above and below: 800 - 24 = 776 and 500
    // - 32 = 468.
    EXPECT_EQ(SignaturesDetailsResponsive::cardRect({800, 500}), QRect(12, 16, 776, 468));
    EXPECT_EQ(SignaturesDetailsResponsive::cardRect({910, 700}).width(), 886);
    // With room to spare the card is 900 x 600 and centred: (1200 - 900) / 2 = 150 and (800 - 600)
    // / 2 = 100.
    EXPECT_EQ(SignaturesDetailsResponsive::cardRect({1200, 800}), QRect(150, 100, 900, 600));
}

TEST(SignaturesDetails, IssuerNameAndDates) {
    CertChain signer;
    // The name has escaped commas and loose spaces on purpose. A plain split at commas would cut
    // the common name after "Rossi", and untrimmed parts would keep the blanks around it.
    signer.issuerDN = QStringLiteral(R"(O=Quillora\, Test, CN = Rossi\, Mario , C=IT)");
    CertChain named;
    named.commonName = QStringLiteral("Own CA");
    // The issuer's own certificate, when there is one, wins over the issuer name written in the
    // signer's certificate; with neither the result is empty.
    EXPECT_EQ(SignatureReportTexts::issuerCommonName(named, signer), QStringLiteral("Own CA"));
    EXPECT_EQ(SignatureReportTexts::issuerCommonName(std::nullopt, signer), QStringLiteral("Rossi, Mario"));
    EXPECT_EQ(SignatureReportTexts::issuerCommonName(std::nullopt, CertChain()), QString());
    // A closing Z is replaced by the " (UTC)" suffix, so both spellings of a date read the same;
    // no date gives an empty text, not a bare suffix.
    EXPECT_EQ(SignatureReportTexts::certificateDate(QStringLiteral("2026-01-01T00:00:00Z")),
              QStringLiteral("2026-01-01T00:00:00 (UTC)"));
    EXPECT_EQ(SignatureReportTexts::certificateDate(QStringLiteral("2026-01-01T00:00:00")),
              QStringLiteral("2026-01-01T00:00:00 (UTC)"));
    EXPECT_EQ(SignatureReportTexts::certificateDate(std::nullopt), QString());

    DocumentSignature s;
    s.signatureAlgorithm = QStringLiteral("RSA");
    s.digestAlgorithm = QStringLiteral("SHA384");
    EXPECT_EQ(SignatureReportTexts::signatureType(s), QStringLiteral("PAdES,  PAdES_BASELINE_B,  RSA with SHA384"));
    // The timestamp flag moves the level from B to T, and the envelope type changes both the first
    // part and the prefix of the level.
    s.signatureType = {MySignType::cades, true};
    s.tsaSerialNumber = QStringLiteral("42");
    s.digestAlgorithm = QStringLiteral("SHA256");
    EXPECT_EQ(SignatureReportTexts::signatureType(s), QStringLiteral("CAdES,  CAdES_BASELINE_T,  RSA with SHA256"));
}

// The result, validity and reliability a certificate's cache entry gives.
TEST_F(DetailsTest, StatusTable) {
    open();
    auto doc = addPdf(QStringLiteral("a.pdf"));
    // Each row sets what the certificate cache says and names the three keys expected from it. The
    // reason for a revocation decides the wording: keyCompromise fails the result, while
    // certificateHold only makes it unclear. Revocation does not affect reliability, which here
    // fails only when the cache entry is missing.
    const struct {
        const char* name;
        const char* status;
        const char* revocation;
        const char* reason;
        const char* validity;
        bool analysed;
        bool cached;
        const char* result;
        const char* validityKey;
        const char* reliabilityKey;
    } cases[] = {
        {"valid", "PASSED", "GOOD", "", "VALID", true, true, "verify.modal.result.success",
         "verify.modal.validity.success", "verify.modal.reliability.success"},
        {"no cache entry", "", "", "", "", true, false, "verify.modal.result.failed", "verify.modal.validity.unclear",
         "verify.modal.reliability.failed"},
        {"not analysed", "PASSED", "GOOD", "", "VALID", false, true, "verify.modal.result.unclear",
         "verify.modal.validity.success", "verify.modal.reliability.success"},
        {"revoked", "PASSED", "REVOKED", "keyCompromise", "VALID", true, true, "verify.modal.result.failed",
         "verify.modal.validity.compromise", "verify.modal.reliability.success"},
        {"hold", "PASSED", "REVOKED", "certificateHold", "VALID", true, true, "verify.modal.result.unclear",
         "verify.modal.validity.hold", "verify.modal.reliability.success"},
        {"expired", "PASSED", "GOOD", "", "INVALID", true, true, "verify.modal.result.unclear",
         "verify.modal.validity.expired", "verify.modal.reliability.success"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the cache left by the previous row, so a missing entry cannot be answered by an
        // older one.
        DocumentsSignatures::resetInstance();
        auto s = signature(QString::fromLatin1(c.name), QStringLiteral("Mario Rossi"), QLatin1String(c.status),
                           QLatin1String(c.revocation));
        // signature() has just added this certificate's entry at the end of the cache. The
        // reference points into the cache and is dead once the row without an entry clears it.
        auto& element = DocumentsSignatures::instance().certificateCache.back().trustChain.first();
        element.revocationReason = QLatin1String(c.reason);
        element.validity = QLatin1String(c.validity);
        s->verification.analysed = c.analysed;
        if (!c.cached)
            DocumentsSignatures::instance().certificateCache.clear();
        auto box = FieldsService::instance().addSignatureBox(*doc, doc->index, doc->fileName, s);
        SiganturesDetailsState state(box, doc, OmniBloc::servicesOf(nullptr));
        // The host is declared before the report so that the report is destroyed first. The other
        // way round, a host that owns the report as its child would delete it a second time.
        QWidget host;
        std::unique_ptr<QWidget> report(state.buildDetailSignaure(&host));
        ASSERT_TRUE(report);
        EXPECT_EQ(keyOf(report.get(), "details.result"), QLatin1String(c.result));
        QStringList statusKeys;
        for (QWidget* w : report->findChildren<QWidget*>(QStringLiteral("status.text")))
            statusKeys << w->property("key").toString();
        // The status texts come in a fixed order: integrity at 0, reliability at 1, validity at 2.
        // value() gives an empty string for a missing one, so the comparison fails instead of the
        // test crashing.
        EXPECT_EQ(statusKeys.value(1), QLatin1String(c.reliabilityKey));
        EXPECT_EQ(statusKeys.value(2), QLatin1String(c.validityKey));
    }
}

// "Verified at" is the time the report is drawn up, not that of the certificate's first check in
// the run, which may come before the signature: a certificate first met at 20:59:11 signs again at
// 21:05, and its report opened at 21:06:30 and again at 21:08 shows each of those times.
TEST_F(DetailsTest, VerifiedAtIsTheTimeOfTheReport) {
    // A clock the test can set, so the time in the report is known to the second.
    struct FakeClock final : Clock {
        qint64 now = QDateTime::fromString(QStringLiteral("2026-03-04T20:59:11Z"), Qt::ISODate).toMSecsSinceEpoch();
        qint64 nowMs() const override { return now; }
    } clock;
    Clock::setInstance(&clock);
    // The fake clock lives on this stack frame. The guard is declared after it and so runs before
    // it is destroyed, also when an ASSERT leaves the test early.
    const auto restore = qScopeGuard([] { Clock::resetInstance(); });
    open();
    auto doc = addPdf(QStringLiteral("signed.pdf"));
    auto made = signature(QStringLiteral("Signature1"), QStringLiteral("Mario Rossi"), QStringLiteral("PASSED"),
                          QStringLiteral("GOOD"));
    made->signingDate = QStringLiteral("2026-03-04T21:05:00");
    auto box = FieldsService::instance().addSignatureBox(*doc, doc->index, doc->fileName, made);
    ASSERT_TRUE(box);
    // Signing dates are stored without a zone but mean UTC; without the added Z Qt would read them
    // as local time, and the comparison would depend on the machine.
    const QDateTime signedAt = QDateTime::fromString(made->signingDate + QLatin1Char('Z'), Qt::ISODate);
    for (const char* at : {"2026-03-04T21:06:30", "2026-03-04T21:08:00"}) {
        // The clock is set before the report is opened, since the report takes the time at that
        // moment. The second round opens the same field again and must not show the time of the
        // first.
        clock.now = QDateTime::fromString(QLatin1String(at) + QLatin1Char('Z'), Qt::ISODate).toMSecsSinceEpoch();
        showDetail(box);
        ASSERT_TRUE(view().isOpen());
        const QString shown = textOf(view().card(), "details.verified");
        EXPECT_EQ(shown, QLatin1String(at) + QStringLiteral(" (UTC)"));
        // Keeps only the part before the first space, dropping " (UTC)", and parses it back as
        // UTC.
        const QDateTime verified =
            QDateTime::fromString(shown.section(QLatin1Char(' '), 0, 0) + QLatin1Char('Z'), Qt::ISODate);
        ASSERT_TRUE(verified.isValid()) << shown.toStdString();
        EXPECT_GE(verified, signedAt) << shown.toStdString();
    }
}

// Without a timestamp token: level B, the local-date label, only "verify.modal.tsp.empty".
TEST_F(DetailsTest, ReportWithoutTimestamp) {
    LocaleService::instance().changeNow(LanguageTypes::english);
    open();
    documents();
    SiganturesDetailsState state(padesBox, pdf, OmniBloc::servicesOf(nullptr));
    // The PDF has a single signature, so the report has no siblings to offer.
    EXPECT_FALSE(state.multiple());
    QWidget host;
    std::unique_ptr<QWidget> report(state.buildDetailSignaure(&host));
    EXPECT_EQ(textOf(report.get(), "details.type"), QStringLiteral("PAdES,  PAdES_BASELINE_B,  RSA with SHA256"));
    // Only the start is compared, since what follows the bracket is the local form of the date and
    // varies with the machine's time zone.
    EXPECT_TRUE(textOf(report.get(), "details.date").startsWith(QStringLiteral("2026-03-04T10:20:30 (UTC)    (")));
    EXPECT_TRUE(report->findChild<QWidget*>(QStringLiteral("details.tsp.empty")));
    EXPECT_EQ(textOf(report.get(), "details.issuer"), QStringLiteral("Test CA"));
    EXPECT_FALSE(report->findChild<QWidget*>(QStringLiteral("details.lock")));
}

// A damaged file is said beside the verdict, in the user's language; a sound one says nothing.
TEST_F(DetailsTest, ADamagedFileIsSaidBesideTheVerdict) {
    for (const LanguageTypes language : {LanguageTypes::italiano, LanguageTypes::english}) {
        openIn(language);
        // openIn() makes its checks inside documents(), whose ASSERT cannot end this test, so the
        // test has to stop by itself here.
        if (HasFatalFailure())
            return;
        const FieldsService::Handle damaged = damagedDocument();
        ASSERT_TRUE(damaged);
        QWidget host;
        // The state is a temporary that is gone after this statement, so the report has to stand
        // without it.
        std::unique_ptr<QWidget> report(
            SiganturesDetailsState(damaged, shadow, OmniBloc::servicesOf(nullptr)).buildDetailSignaure(&host));
        EXPECT_EQ(keyOf(report.get(), "details.result"), QStringLiteral("verify.modal.result.unclear"));
        EXPECT_EQ(textOf(report.get(), "details.damaged"),
                  LocaleService::instance().translate(QStringLiteral("verify.modal.damaged")));
        // If the translation were missing and came back as its key, the check above would compare
        // the key with itself and pass; this one would not.
        EXPECT_NE(textOf(report.get(), "details.damaged"), QStringLiteral("verify.modal.damaged"));
        std::unique_ptr<QWidget> sound(
            SiganturesDetailsState(padesBox, pdf, OmniBloc::servicesOf(nullptr)).buildDetailSignaure(&host));
        EXPECT_FALSE(sound->findChild<QWidget*>(QStringLiteral("details.damaged")));
    }
}

// When the view opens, which layout its body takes, and the switch between siblings.
TEST_F(DetailsTest, OpeningLayoutAndSiblings) {
    open();
    documents();
    showDetail(padesBox);
    ASSERT_TRUE(view().isOpen());
    // This is the 1200 x 800 case of cardRect(), now measured on the card really shown.
    EXPECT_EQ(view().card()->geometry(), QRect(150, 100, 900, 600));
    EXPECT_FALSE(view().card()->findChild<QWidget*>(QStringLiteral("details.siblings")));

    showDetail(first);
    ASSERT_TRUE(view().isOpen());
    EXPECT_TRUE(view().sideBySide());
    auto siblings = view().card()->findChild<QWidget*>(QStringLiteral("details.siblings"));
    ASSERT_TRUE(siblings);
    auto rows = siblings->findChildren<SignedItem*>();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]->size(), QSize(200, 35));
    // The click only sends an event with the sibling's key; the report stays until the selection
    // changes, which showDetail(second) does below.
    QTest::mouseClick(rows[1], Qt::LeftButton);
    ASSERT_EQ(bloc->of<OnSignedDetailEvent>().size(), 1u);
    EXPECT_EQ(bloc->of<OnSignedDetailEvent>()[0]->fieldKey, second->key);
    showDetail(second);
    EXPECT_EQ(keyOf(view().card(), "details.result"), QStringLiteral("verify.modal.result.failed"));

    // With margins of 12 the card is 576 wide, too narrow for list and report side by side. The
    // list has to stay, stacked with the report.
    page->resize(600, 500);  // body 556 wide
    QCoreApplication::processEvents();
    EXPECT_FALSE(view().sideBySide());
    EXPECT_TRUE(view().card()->findChild<QWidget*>(QStringLiteral("details.siblings")));

    // The check time shows whole in its column, side by side or stacked, wide or narrow.
    for (const QSize size : {QSize(1200, 800), QSize(910, 700), QSize(600, 500)}) {
        page->resize(size);
        QCoreApplication::processEvents();
        // Looked up again for each size, because a change of layout may rebuild the body and leave
        // an older pointer dangling.
        auto* verified = view().card()->findChild<QWidget*>(QStringLiteral("details.verified"))->findChild<MyText*>();
        ASSERT_TRUE(verified);
        // The wrapped lines joined again must give the full text, which an ellipsis would spoil;
        // the next check makes sure that the widget is high enough for those lines.
        EXPECT_EQ(verified->lines(verified->width()).join(QLatin1Char(' ')), verified->text()) << size.width();
        EXPECT_GE(verified->height(), verified->heightForWidth(verified->width())) << size.width();
    }

    // Any other state closes it; a selected field to sign keeps it closed.
    newState();
    // Closing may take a moment, so the test waits up to a second for it instead of looking once.
    EXPECT_TRUE(spinUntil([&] { return !view().isOpen(); }, 1000));
    MultidocService::instance().setDocSelected(pdf->index);
    FieldsService::instance().selectField(*FieldsService::instance().addSignPadesHandle());
    // The same call opened the view earlier in this test; the field to sign selected just before
    // is what holds it back now.
    showDetail(first);
    EXPECT_FALSE(view().isOpen());
    FieldsService::instance().unselectField();
    // With no field of either kind selected, the state alone must not open the view.
    FieldsService::instance().selectedSignedKey.reset();
    bloc->emitNew(updatedState<FieldSignedSelectedState>());
    QCoreApplication::processEvents();
    EXPECT_FALSE(view().isOpen());

    // The close icon goes through the machine.
    showDetail(first);
    ASSERT_TRUE(view().isOpen());
    QTest::mouseClick(view().card()->findChild<QWidget*>(QStringLiteral("details.close")), Qt::LeftButton);
    // The icon asks for the closing through an event, and that event is what is checked here, not
    // the card going away.
    EXPECT_EQ(bloc->of<OnPreferencesClosingEvent>().size(), 1u);
}

// The keys in the details: Space on a sibling's row switches the report, and the keys stay on
// that row, ringed, in the card made again for it.
TEST_F(DetailsTest, TheKeysStayOnTheSiblingTheyChose) {
    open();
    documents();
    page->window()->activateWindow();
    // Qt gives keyboard focus only within an active window; without this wait focusWidget() could
    // be null when the key is sent.
    ASSERT_TRUE(QTest::qWaitForWindowActive(page->window()));
    showDetail(first);
    ASSERT_TRUE(view().isOpen());
    auto rows = view().card()->findChildren<SignedItem*>();
    ASSERT_EQ(rows.size(), 2);
    // The Tab reason marks the focus as coming from the keyboard, which a row can tell apart from
    // a mouse click.
    rows[1]->setFocus(Qt::TabFocusReason);
    // The key goes to whatever has the focus and not to the row by name, so the test also fails if
    // the row did not take it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    ASSERT_EQ(bloc->of<OnSignedDetailEvent>().size(), 1u);
    EXPECT_EQ(bloc->of<OnSignedDetailEvent>()[0]->fieldKey, second->key);
    showDetail(second);
    ASSERT_TRUE(view().isOpen());
    // The rows found earlier belong to the card before the switch and may be gone, so the row is
    // taken from the current focus and then checked to lie in the new card.
    auto* row = qobject_cast<SignedItem*>(QApplication::focusWidget());
    ASSERT_TRUE(row) << "the keys left the row";
    EXPECT_TRUE(view().card()->isAncestorOf(row));
    EXPECT_EQ(row->field()->key, second->key);
}

// Beside the list of a level's signatures, the report's labels still fit their column on one
// line, in both languages, with and without a timestamp.
TEST_F(DetailsTest, LabelsStayOnOneLineBesideTheList) {
    for (const LanguageTypes language : {LanguageTypes::italiano, LanguageTypes::english}) {
        openIn(language);
        if (HasFatalFailure())
            return;
        // The first signature has a timestamp and the second has none, so both forms of the report
        // are measured.
        for (const FieldsService::Handle& field : {first, second}) {
            showDetail(field);
            // The labels have least room when the list stands beside the report, so a stacked
            // layout here would prove nothing.
            ASSERT_TRUE(view().sideBySide());
            const auto labels = view().card()->findChildren<MyText*>(QStringLiteral("details.label"));
            ASSERT_FALSE(labels.isEmpty());
            for (MyText* label : labels)
                EXPECT_LE(label->lines(label->width()).size(), 1)
                    << label->text().toStdString() << " in " << label->width();
        }
    }
}

// A valid PDF signature, a broken one and a level of two parallel signatures, as users see them.
TEST_F(DetailsTest, Screenshots) {
    for (const bool dark : {false, true}) {
        const auto restore = theme(dark);
        for (const auto& [language, code] :
             {std::pair{LanguageTypes::italiano, "it"}, std::pair{LanguageTypes::english, "en"}}) {
            openIn(language);
            if (HasFatalFailure())
                return;
            // Built inside the language loop because openIn() drops the documents of the round
            // before. Five cases in two languages and two themes give 20 pictures.
            const struct {
                FieldsService::Handle field;
                const char* name;
            } shots[] = {{padesBox, "valid"},
                         {second, "broken"},
                         {first, "two_signatures"},
                         {damagedDocument(), "damaged_file"},
                         {changedDocument(), "changed_after_signing"}};
            for (const auto& s : shots) {
                showDetail(s.field);
                ASSERT_TRUE(view().isOpen());
                // A change after signing is never read as an intact document, nor its mark as a
                // passed check.
                const auto* icon = view().findChild<MyIcon*>(QStringLiteral("status.icon"));
                ASSERT_TRUE(icon);
                // The first mark speaks of integrity alone: the revoked signature of the "broken"
                // case still shows the check circle, because its document was not changed.
                const bool changed = s.field->documentSignature->verification.changedAfterSigning;
                EXPECT_STREQ(icon->glyph().name,
                             changed ? BrandImage::instance().unclear.name : BrandImage::instance().checkCircle.name);
                if (changed) {
                    // findChild() gives the first status text, which is the integrity one;
                    // reliability and validity follow it.
                    const auto* integrity = view().findChild<QWidget*>(QStringLiteral("status.text"));
                    ASSERT_TRUE(integrity);
                    EXPECT_EQ(integrity->property("key").toString(), QStringLiteral("verify.modal.integrity.changed"));
                    // The warning colour and the tooltip belong to the same finding, so someone
                    // who sees only the mark still learns what it means.
                    EXPECT_EQ(icon->drawnColor(), BrandColor::instance().warning);
                    EXPECT_EQ(
                        CustomTooltip::of(icon)->text(),
                        LocaleService::instance().translate(QStringLiteral("verify.modal.integrity.changed.tooltip")));
                }
                // The name joins case, language and theme, as in signature_details_valid_it_light,
                // so no picture overwrites another.
                shoot(*page,
                      QStringLiteral("signature_details_%1_%2_%3")
                          .arg(QLatin1String(s.name), QLatin1String(code), QLatin1String(dark ? "dark" : "light")));
            }
        }
    }
}
