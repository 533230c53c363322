/*
 * Checks how the timestamp choices for PAdES and CAdES fields become one request flag per field,
 * and when the quota blocks the confirmation. Fields, rights and choices live in shared services:
 * a test fills these first, then reset() derives a default for a kind with no choice yet, and
 * choose() overrides it. The block reason, the dialog height and the tooltips are then read from
 * the model. A choice outlives reset(), so tests that need the default again empty the submission
 * parameters.
 */
#include "omni_bloc_fixture.h"

#include "core/models/signer.h"
#include "omni/bloc/timestamp_choice_model.h"

namespace {

class TimestampChoiceTest : public OmniBlocTest {
protected:
    void SetUp() override {
        OmniBlocTest::SetUp();
        // A maximum of -1 means no limit, so the quota plays no part until a test calls quota().
        // Both numbers are kept as text.
        perm().tsaMax = QStringLiteral("-1");
        perm().tsaNumber = QStringLiteral("0");
    }
    static SignerPerm& perm() { return Signer::instance().perm; }
    static SubmissionParams& params() { return MultidocService::instance().submissionParams; }
    // Creates a field and puts it in the list of fields to sign. The counter is static, so ids
    // stay unique across tests, and the document alternates: id 1 goes to DOC1, id 2 to DOC0, id 3
    // to DOC1.
    static FieldsService::Handle field(MySignType type, bool tsp) {
        static int id = 0;
        ++id;
        auto handle = PdfFieldHandle::generic(QStringLiteral("DOC%1").arg(id % 2), id, QStringLiteral("p1"), type);
        handle->fieldSettings.tsp = tsp;
        // The service hands out its list as const; the cast lets the test append directly, without
        // running any of the service's own steps for adding a field.
        const_cast<FieldsService::Handles&>(FieldsService::instance().fieldsToSign()).push_back(handle);
        return handle;
    }
    static void quota(int max, int used) {
        perm().tsaMax = QString::number(max);
        perm().tsaNumber = QString::number(used);
    }
    TimestampChoiceModel model;
};

TEST_F(TimestampChoiceTest, DefaultsFollowTheFieldsOwnOptions) {
    struct Case {
        std::vector<bool> padesTsp;
        ConfirmTimestamp expected;
        std::vector<bool> requested;
    };
    // A mix of options gives choose, which leaves each field its own option; fields that all agree
    // give all or none.
    for (const Case& c : {Case{{true, false, false}, ConfirmTimestamp::choose, {true, false, false}},
                          Case{{true, true}, ConfirmTimestamp::all, {true, true}},
                          Case{{false, false}, ConfirmTimestamp::none, {false, false}}}) {
        // Both resets are needed between the cases: old fields would mix with the new ones, and a
        // choice left in the parameters would be kept instead of a new default.
        FieldsService::instance().removeToSignFields();
        params() = SubmissionParams();
        std::vector<FieldsService::Handle> handles;
        for (bool tsp : c.padesTsp)
            handles.push_back(field(MySignType::pades, tsp));
        model.reset(250);
        EXPECT_EQ(params().padesTimestamp, c.expected);
        EXPECT_EQ(params().cadesTimestamp, ConfirmTimestamp::none);  // no CAdES field
        EXPECT_FALSE(model.tspBlockReason());
        for (std::size_t i = 0; i < handles.size(); ++i)
            EXPECT_EQ(handles[i]->fieldSettings.tspRequested, c.requested[i]) << i;
        const auto blocks = model.blocks();
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_EQ(blocks[0].mixed, c.expected == ConfirmTimestamp::choose);  // choose is offered only then
        // 250 is the height passed to reset(), 80 is added in any case and 60 for the single PAdES
        // block: 390.
        EXPECT_EQ(model.dialogHeight(), 250 + 80 + 60);
    }
}

TEST_F(TimestampChoiceTest, ChoicesBecomeOneDecisionPerField) {
    auto a = field(MySignType::pades, true);
    auto b = field(MySignType::pades, false);
    auto c = field(MySignType::cades, true);
    auto t = field(MySignType::timestamp, false);
    model.reset(250);
    // Two blocks of 60, for PAdES and CAdES; the timestamp field adds no block and no height.
    EXPECT_EQ(model.dialogHeight(), 250 + 80 + 120);
    model.choose(MySignType::pades, ConfirmTimestamp::all);
    model.choose(MySignType::cades, ConfirmTimestamp::none);
    // Choosing sets the decision per kind; this call writes it into the fields, so it has to come
    // before the flags are read.
    model.applyTspRequested();
    EXPECT_TRUE(a->fieldSettings.tspRequested);
    EXPECT_TRUE(b->fieldSettings.tspRequested);
    EXPECT_FALSE(c->fieldSettings.tspRequested);
    EXPECT_FALSE(t->fieldSettings.tspRequested);  // other kinds are not touched
    // Two PAdES fields under all give 2 and the CAdES field under none gives 0; with the timestamp
    // field the total is 3.
    EXPECT_EQ(model.padesCount(), 2);
    EXPECT_EQ(model.cadesCount(), 0);
    EXPECT_EQ(model.requested(), 3);  // the timestamp field counts too

    // A choice stays over the next build; a new Complete empties it and the default comes back.
    model.reset(250);
    // The fields still differ in their own option, so a recomputed default would be choose; all
    // shows that the choice was kept.
    EXPECT_EQ(params().padesTimestamp, ConfirmTimestamp::all);
    // The value empty marks a kind with no choice yet, and it is what makes reset() compute the
    // default again.
    params().padesTimestamp = ConfirmTimestamp::empty;
    model.reset(250);
    EXPECT_EQ(params().padesTimestamp, ConfirmTimestamp::choose);
}

TEST_F(TimestampChoiceTest, DisabledTimestampsRequestNothing) {
    perm().timestamp = QStringLiteral("disabled");
    auto a = field(MySignType::pades, true);
    // The field asks for a timestamp itself, yet with the right disabled the request is cleared
    // and no block is shown: 250 + 80 = 330.
    model.reset(250);
    EXPECT_FALSE(model.enabled());
    EXPECT_FALSE(a->fieldSettings.tspRequested);
    EXPECT_EQ(model.dialogHeight(), 330);
    EXPECT_FALSE(model.tspBlockReason());
    field(MySignType::timestamp, false);
    // A timestamp field cannot do without the right, so it blocks. There is no reset() after
    // adding it: the reason is worked out from the current fields on each call.
    EXPECT_EQ(model.tspBlockReason(), (L10nText{QStringLiteral("form.complete.submit.tsp.notenabled"), {}}));
}

TEST_F(TimestampChoiceTest, QuotaHoldsConfirmBack) {
    LocaleService::instance().changeNow(LanguageTypes::english);
    // Unlimited: no reason, whatever is asked.
    for (int i = 0; i < 3; ++i)
        field(MySignType::pades, false);
    model.reset(250);
    model.choose(MySignType::pades, ConfirmTimestamp::all);
    EXPECT_FALSE(model.tspBlockReason());
    EXPECT_FALSE(model.blocks()[0].lockRed);

    // "all" for three fields with two left.
    quota(5, 3);
    // The choice of all made above survives this reset(), so three timestamps are still asked for.
    model.reset(250);
    const auto reason = model.tspBlockReason();
    ASSERT_TRUE(reason);
    // The arguments are the number asked for, then the number left.
    EXPECT_EQ(*reason, (L10nText{QStringLiteral("form.complete.submit.tsp.notenough"), {"3", "2"}}));
    EXPECT_TRUE(reason->text().contains(QLatin1Char('3')) && reason->text().contains(QLatin1Char('2')));
    EXPECT_TRUE(model.blocks()[0].lockRed);

    // Used up: exhausted as soon as one is asked, nothing when none is.
    quota(5, 5);
    model.reset(250);
    EXPECT_EQ(model.tspBlockReason()->key, QStringLiteral("form.complete.submit.tsp.exhausted"));
    // With none chosen nothing is asked for, so an exhausted quota no longer holds the
    // confirmation back.
    model.choose(MySignType::pades, ConfirmTimestamp::none);
    EXPECT_FALSE(model.tspBlockReason());
}

TEST_F(TimestampChoiceTest, TimestampFieldsCountWithTheKinds) {
    field(MySignType::pades, true);
    field(MySignType::timestamp, false);
    // One timestamp is left. The PAdES field defaults to all and asks for one, the timestamp field
    // for another: 2 against 1. The PAdES block turns red although its own request alone would
    // fit.
    quota(10, 9);
    model.reset(250);
    EXPECT_EQ(*model.tspBlockReason(), (L10nText{QStringLiteral("form.complete.submit.tsp.notenough"), {"2", "1"}}));
    EXPECT_TRUE(model.blocks()[0].lockRed);
}

TEST_F(TimestampChoiceTest, AChoiceSurvivesTheRenewedAuthenticationAndResetsOnComplete) {
    field(MySignType::pades, false);
    model.reset(250);
    model.choose(MySignType::pades, ConfirmTimestamp::all);
    // The argument tells the two cases apart: false keeps the choice, true empties it. The field's
    // own option is off, so the default that returns is none.
    send(std::make_shared<const AuthenticationEvent>(false));
    model.reset(250);
    EXPECT_EQ(params().padesTimestamp, ConfirmTimestamp::all);
    send(std::make_shared<const AuthenticationEvent>(true));
    model.reset(250);
    EXPECT_EQ(params().padesTimestamp, ConfirmTimestamp::none);
}

TEST_F(TimestampChoiceTest, QuotaTooltips) {
    const auto keyOf = [](const std::vector<RichPiece>& pieces) { return pieces.front().key; };
    // A piece with an empty key carries a literal instead of a translation; in these tooltips
    // those are the numbers.
    const auto bolds = [](const std::vector<RichPiece>& pieces) {
        QStringList out;
        for (const auto& p : pieces)
            if (p.key.isEmpty())
                out << p.literal;
        return out;
    };
    struct Case {
        int max, used;
        ConfirmTimestamp pades;
        const char* firstKey;
        QStringList numbers;
    };
    // Two PAdES fields make the first number 2 under all. The second number is the maximum when
    // the quota is used up (5), otherwise what is left: 5 - 4 = 1, 5 - 1 = 4. Without a limit
    // there is no second number, and under none the first is missing.
    field(MySignType::pades, false);
    field(MySignType::pades, false);
    field(MySignType::cades, false);
    for (const Case& c : {
             Case{5, 5, ConfirmTimestamp::all, "form.complete.tsp.n.exau.tooltip.1", {"2", "5"}},
             Case{5, 5, ConfirmTimestamp::none, "form.complete.tsp.exau.tooltip.1", {"5"}},
             Case{5, 4, ConfirmTimestamp::all, "form.complete.tsp.notenough.tooltip.1", {"2", "1"}},
             Case{-1, 0, ConfirmTimestamp::all, "form.complete.pades.tsp.n.undef.tooltip.1", {"2"}},
             Case{5, 1, ConfirmTimestamp::all, "form.complete.pades.tsp.n.disp.tooltip.1", {"2", "4"}},
             Case{-1, 0, ConfirmTimestamp::none, "form.complete.pades.tsp.undef.tooltip.1", {}},
             Case{5, 1, ConfirmTimestamp::none, "form.complete.pades.tsp.disp.tooltip.1", {"4"}},
         }) {
        quota(c.max, c.used);
        params() = SubmissionParams();
        model.reset(250);
        model.choose(MySignType::pades, c.pades);
        // CAdES is held at none, so that only the PAdES fields count as asked for.
        model.choose(MySignType::cades, ConfirmTimestamp::none);
        const auto blocks = model.blocks();
        ASSERT_EQ(blocks.size(), 2u);
        EXPECT_EQ(keyOf(blocks[0].tooltip), QLatin1String(c.firstKey)) << c.firstKey;
        EXPECT_EQ(bolds(blocks[0].tooltip), c.numbers) << c.firstKey;
        // The CAdES tooltip has its own keys where they name the kind.
        const QString cadesKey = keyOf(blocks[1].tooltip);
        // Keys without a kind in their name are shared by both blocks, so the CAdES prefix is
        // checked only for the others.
        if (QString::fromLatin1(c.firstKey).contains(QStringLiteral("pades"))) {
            EXPECT_TRUE(cadesKey.startsWith(QStringLiteral("form.complete.cades."))) << cadesKey.toStdString();
        }
        EXPECT_EQ(blocks[1].allKey, QStringLiteral("form.complete.pades.sign.all"));
    }
}

}  // namespace
