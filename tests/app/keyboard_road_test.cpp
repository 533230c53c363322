// One signature with the keys alone, on the program's own screens against the simulator, every
// key sent to the focus widget of the active window: from the empty workspace's drop zone through
// the file dialog, the header's commands in the order they are drawn, PAdES, Complete, the OTP
// and the save. And a document handed over by a second start of the program: it is the one shown,
// and the next field goes to it.

#include "key_road.h"

#include "app/startup.h"
#include "documents/fields_service.h"
#include "omni/panels/right_pane/web_right.h"
#include "omni/view/binding/pdf_viewer_binding.h"
#include "omni/view/web_body.h"
#include "platform/single_instance_guard.h"

#include "pdf_checks.h"

#include <QRadioButton>
#include <QtConcurrent/QtConcurrent>

namespace {

class KeyboardRoad : public KeyRoad {
protected:
    // Signed in with the pointer, in the active window.
    void signedInActive() {
        signedIn();
        if (!HasFatalFailure())
            activate();
    }
    static bool inside(const QWidget* outer, const QWidget* w) {
        return outer && w && (w == outer || outer->isAncestorOf(w));
    }
    // The header command or the Complete button that holds the keyboard, by its key ("complete"
    // for Complete); empty for any other control.
    QString commandWithFocus() const {
        for (QWidget* w = focus(); w; w = w->parentWidget()) {
            if (auto* command = qobject_cast<WebCommandButton*>(w))
                return command->item().key;
            if (qobject_cast<WebHeaderOver*>(w))
                return QStringLiteral("complete");
        }
        return QString();
    }
    // Tab until the command of that key holds the keyboard; it shows its ring then.
    void tabToCommand(const QString& key) {
        for (int i = 0; i < 40 && !HasFatalFailure(); ++i) {
            if (commandWithFocus() == key) {
                EXPECT_TRUE(ringed(focus())) << key.toStdString() << " holds the keys without its ring";
                return;
            }
            press(Qt::Key_Tab);
        }
        FAIL() << "Tab never reached " << key.toStdString() << "; the focus is on " << nameOf(focus()).toStdString();
    }
    // What a later start of the program does with a file to open: it hands the path to this one.
    static void handOver(const QString& path) {
        const QStringList forwarded = Startup::forwardedArguments({path});
        // Off this thread, which answers the connection.
        QFuture<bool> handed = QtConcurrent::run([forwarded] {
            SingleInstanceGuard later(QString::fromLatin1(Startup::kInstanceId));
            return later.handOver(forwarded);
        });
        ASSERT_TRUE(spinUntil([&] { return handed.isFinished(); }, 10000)) << "the running program did not answer";
        ASSERT_TRUE(handed.result()) << "no running program took the path";
    }
    // The document shown in the body: the one its page view belongs to.
    bool shown(const DocumentsStack::Document& doc) const {
        const auto* binding = dynamic_cast<const PdfViewerBinding*>(doc->_viewerHandle.get());
        return binding && binding->_viewer && workspace()->webBody()->viewer() == binding->_viewer &&
               binding->_viewer->isVisible() && MultidocService::instance().getDocSelectedKey() == doc->key;
    }
};

// The header's commands in the order Tab goes, from the menu command on, with where each stands.
TEST_P(KeyboardRoad, TheKeysAloneFromTheEmptyWorkspaceToASavedFile) {
    signedInActive();
    if (HasFatalFailure())
        return;
    // The drop zone's box is a stop of its own, after the menu command, and opens the file dialog.
    tabTo(QStringLiteral("omni.drag.box"));
    auto* box = find("omni.drag.box");
    ASSERT_TRUE(box);
    press(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(commandWithFocus(), QStringLiteral("setting")) << nameOf(focus()).toStdString();
    press(Qt::Key_Tab);
    ASSERT_EQ(focus(), box) << nameOf(focus()).toStdString();
    EXPECT_TRUE(ringed(box)) << "the drop zone holds the keys without its ring";
    shoot(QStringLiteral("20-drop-zone-focused"));
    const QString sourcePath = sourcePdf(QStringLiteral("contratto.pdf"), 1);
    dialogs.choose(sourcePath);
    press(Qt::Key_Space);
    waitForDocuments(1, QStringLiteral("21-document"));
    if (HasFatalFailure())
        return;
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].kind, QStringLiteral("openFiles"));

    // Tab walks the header as it is drawn, left to right; greyed commands are no stops.
    tabToCommand(QStringLiteral("setting"));
    QStringList order;
    int lastX = -1;
    for (press(Qt::Key_Tab); !commandWithFocus().isEmpty() && order.size() < 20; press(Qt::Key_Tab)) {
        order << commandWithFocus();
        const int x = focus()->mapTo(window.get(), QPoint()).x();
        EXPECT_GT(x, lastX) << order.join(QLatin1Char(' ')).toStdString();
        lastX = x;
    }
    EXPECT_EQ(order, (QStringList{"upload", "pades", "cades", "timestamp", "zoomin", "zoomout", "doctabs"}));
    // Then the page view, whose arrows scroll the pages.
    EXPECT_EQ(focus(), workspace()->webBody()->viewer()) << nameOf(focus()).toStdString();
    EXPECT_TRUE(ringed(focus())) << "the page view holds the keys without its ring";
    shoot(QStringLiteral("21-page-view-focused"));

    // Space on PAdES places a field; Tab goes on to Complete, drawn after the zoom.
    tabToCommand(QStringLiteral("pades"));
    press(Qt::Key_Space);
    ASSERT_TRUE(
        until([&] { return FieldsService::instance().numSigningFieldsPades() == 1 && find("web.complete"); }, 10000))
        << "Space placed no field";
    tabToCommand(QStringLiteral("zoomout"));
    press(Qt::Key_Tab);
    EXPECT_EQ(commandWithFocus(), QStringLiteral("complete")) << nameOf(focus()).toStdString();
    tabToCommand(QStringLiteral("complete"));
    shoot(QStringLiteral("22-complete-focused"));

    // Enter on Complete: the confirmation's OTP field has the keys; Enter there confirms.
    press(Qt::Key_Return);
    otpField = waitFor<QLineEdit>("otp");
    ASSERT_TRUE(otpField) << "Enter on Complete opened no confirmation";
    ASSERT_TRUE(until([&] { return focus() == otpField; }, 5000)) << nameOf(focus()).toStdString();
    ASSERT_TRUE(until([&] { return !(sentOtp = lastOtp("mrossi")).isEmpty(); }, 10000));
    QTest::keyClicks(focus(), sentOtp);
    shoot(QStringLiteral("23-otp"));
    // The first save dialog is cancelled: the dialog says the document is signed, not saved.
    dialogs.cancel();
    press(Qt::Key_Return);
    ASSERT_TRUE(until([&] { return dialogs.calls.size() == 2 && dialogs.answers.empty(); }, 60000))
        << "Enter did not confirm";
    EXPECT_EQ(dialogs.calls[1].kind, QStringLiteral("saveAs"));
    ASSERT_TRUE(until([&] { return focus() && focus()->objectName() == QLatin1String("close"); }, 10000))
        << "the dialog's close does not hold the keys: " << nameOf(focus()).toStdString();
    shoot(QStringLiteral("24-signed-not-saved"));
    press(Qt::Key_Return);
    ASSERT_TRUE(until([&] { return !dialog()->isVisible(); }, 10000)) << "Enter did not close the dialog";

    // Save, offered now, is a stop with its ring; Space saves.
    ASSERT_TRUE(workspaceSettled());
    tabToCommand(QStringLiteral("save"));
    shoot(QStringLiteral("25-save-focused"));
    const QString target = QDir(out).filePath(QStringLiteral("contratto-signed.pdf"));
    dialogs.choose(target);
    press(Qt::Key_Space);
    ASSERT_TRUE(until([&] { return QFile::exists(target); }, 30000)) << "Space on Save saved nothing";
    EXPECT_EQ(dialogs.calls.back().kind, QStringLiteral("saveAs"));
    const PdfsigReport report = pdfsig(target);
    EXPECT_EQ(report.signatures, 1) << report.text.toStdString();
    EXPECT_EQ(report.valid, 1) << report.text.toStdString();
    const ToolResult check = qpdfCheck(target);
    EXPECT_EQ(check.exitCode, 0) << check.output.toStdString();
}

// A's signature leaves A the first signed document; B, handed over by a second start, is the one
// shown all the same, and CAdES then goes to B.
TEST_P(KeyboardRoad, AHandedOverDocumentIsTheOneShownAndSigned) {
    signedIn();
    if (HasFatalFailure())
        return;
    upload(sourcePdf(QStringLiteral("contratto.pdf"), 1), 1, QStringLiteral("30-first"));
    if (HasFatalFailure())
        return;
    command("cades");
    typeSentOtp(QStringLiteral("31-otp"));
    if (HasFatalFailure())
        return;
    const QString envelope = QDir(out).filePath(QStringLiteral("contratto.pdf.p7m"));
    confirmAndSave(envelope, {envelope});
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(workspaceSettled());

    const QString handed = sourcePdf(QStringLiteral("verbale.pdf"), 2);
    handOver(handed);
    if (HasFatalFailure())
        return;
    DocumentsStack::Document b;
    ASSERT_TRUE(until([&] { return (b = document(QStringLiteral("verbale.pdf"))) && b->isRendered; }))
        << "the handed-over document did not load";
    // The loading shows each document it renders in turn: what counts is the one shown after it.
    ASSERT_TRUE(workspaceSettled());
    ASSERT_TRUE(shown(b)) << "the handed-over document is not the one shown; selected "
                          << MultidocService::instance().getDocSelectedKey().toStdString();
    shoot(QStringLiteral("32-handed-over"));

    command("cades");
    ASSERT_TRUE(until([&] { return FieldsService::instance().isDocSigningByType(MySignType::cades, b->key); }, 10000))
        << "CAdES did not go to the handed-over document";
    EXPECT_EQ(FieldsService::instance().numDocSigning(), 1);
    shoot(QStringLiteral("33-cades-on-handed-over"));
}

// After a sign-in with every tour seen the drop zone holds the keys at once: the first Space opens
// the file dialog. Signed in with the pointer, it shows no ring until a key moves the focus.
TEST_P(KeyboardRoad, TheFirstKeyAfterTheSignInReachesTheDropZone) {
    signedInActive();
    if (HasFatalFailure())
        return;
    auto* box = find("omni.drag.box");
    ASSERT_TRUE(box);
    ASSERT_TRUE(until([&] { return focus() == box; }, 5000)) << nameOf(focus()).toStdString();
    EXPECT_FALSE(ringed(box)) << "a ring after a sign-in with the pointer";
    shoot(QStringLiteral("26-signed-in"));
    dialogs.choose(sourcePdf(QStringLiteral("contratto.pdf"), 1));
    press(Qt::Key_Space);
    waitForDocuments(1, QStringLiteral("27-document"));
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].kind, QStringLiteral("openFiles"));
}

// PAdES asked for, by a tap or by Space, while a handed-over document still loads: the field is
// placed once the loading is over, on that document, the one then shown.
TEST_P(KeyboardRoad, AFieldAskedForWhileADocumentLoadsGoesToTheDocumentShown) {
    signedInActive();
    if (HasFatalFailure())
        return;
    upload(sourcePdf(QStringLiteral("contratto.pdf"), 1), 1, QStringLiteral("34-first"));
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(workspaceSettled());
    struct Row {
        const char* file;
        bool byKey;
    };
    int fields = 0;
    for (const Row row : {Row{"verbale.pdf", false}, Row{"delibera.pdf", true}}) {
        SCOPED_TRACE(row.file);
        if (row.byKey)
            tabToCommand(QStringLiteral("pades"));
        handOver(sourcePdf(QString::fromLatin1(row.file), 2));
        if (HasFatalFailure())
            return;
        DocumentsStack::Document doc;
        ASSERT_TRUE(until([&] { return (doc = document(QString::fromLatin1(row.file))) != nullptr; }));
        ASSERT_FALSE(doc->isRendered) << "the document loaded before PAdES was asked for";
        if (row.byKey)
            press(Qt::Key_Space);
        else
            command("pades");
        ASSERT_TRUE(
            until([&] { return FieldsService::instance().isDocSigningByType(MySignType::pades, doc->key); }, 20000))
            << "PAdES placed no field on " << row.file;
        ASSERT_TRUE(workspaceSettled());
        EXPECT_EQ(FieldsService::instance().numSigningFieldsPades(), ++fields);
        EXPECT_TRUE(shown(doc)) << row.file << " is not the one shown";
        shoot(QStringLiteral("35-field-after-loading-") + QString::fromLatin1(row.file));
    }
}

// The right pane by the keys: a document's tile selects it and keeps the keys, the tabs switch,
// a field's row opens its settings popup and Escape closes it, a row's timestamp switch turns.
TEST_P(KeyboardRoad, TheRightPaneByTheKeys) {
    signedInActive();
    if (HasFatalFailure())
        return;
    upload({sourcePdf(QStringLiteral("contratto.pdf"), 1), sourcePdf(QStringLiteral("verbale.pdf"), 2)}, 2,
           QStringLiteral("40-two-documents"));
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(workspaceSettled());
    const DocumentsStack::Document second = document(QStringLiteral("verbale.pdf"));
    ASSERT_TRUE(second);
    ASSERT_NE(MultidocService::instance().getDocSelectedKey(), second->key);
    tabTo(QStringLiteral("document.tile"), tileOf(second));
    EXPECT_TRUE(ringed(focus())) << "the tile holds the keys without its ring";
    press(Qt::Key_Space);
    ASSERT_TRUE(workspaceSettled());
    EXPECT_EQ(MultidocService::instance().getDocSelectedKey(), second->key) << "Space on the tile selected nothing";
    EXPECT_TRUE(shown(second));
    ASSERT_EQ(focus(), tileOf(second)) << "the tile made again lost the keys: " << nameOf(focus()).toStdString();
    EXPECT_TRUE(ringed(focus()));
    shoot(QStringLiteral("41-tile-selected"));

    // The tabs are drawn above the list, and come before it.
    WebRight* pane = WebRight::activeWebRight();
    ASSERT_TRUE(pane);
    tabTo(QStringLiteral("tab.title.command"));
    press(Qt::Key_Tab);
    EXPECT_EQ(focus(), tileOf(document(QStringLiteral("contratto.pdf"))))
        << "the list does not follow its title row: " << nameOf(focus()).toStdString();
    tabTo(QStringLiteral("web.right.tab1"));
    EXPECT_TRUE(ringed(focus()));
    press(Qt::Key_Return);
    EXPECT_TRUE(until([&] { return pane->selectedTab() == 1 && !pane->switching(); }, 5000));

    // A timestamp field's row opens its popup; Escape closes it and the row keeps the keys.
    tabToCommand(QStringLiteral("timestamp"));
    press(Qt::Key_Space);
    ASSERT_TRUE(until([&] { return FieldsService::instance().numSigningFieldsTimestamp() == 1; }, 10000));
    ASSERT_TRUE(workspaceSettled());
    // The command, drawn again as pressed, keeps the keys.
    EXPECT_EQ(commandWithFocus(), QStringLiteral("timestamp")) << nameOf(focus()).toStdString();
    EXPECT_TRUE(focus() && ringed(focus()));
    tabTo(QStringLiteral("field.tosign"));
    QPointer<QWidget> row = focus();
    EXPECT_TRUE(ringed(row));
    press(Qt::Key_Space);
    QWidget* popup = waitFor("field.settings.popup", 5000);
    ASSERT_TRUE(popup) << "Space on the row opened no popup";
    EXPECT_TRUE(inside(popup, focus())) << nameOf(focus()).toStdString();
    shoot(QStringLiteral("42-popup"));
    press(Qt::Key_Escape);
    ASSERT_TRUE(until([&] { return !find("field.settings.popup"); }, 5000)) << "Escape left the popup open";
    ASSERT_TRUE(row);
    EXPECT_EQ(focus(), row.data()) << nameOf(focus()).toStdString();

    // A PAdES row's timestamp switch is a stop of its own.
    tabToCommand(QStringLiteral("pades"));
    press(Qt::Key_Space);
    ASSERT_TRUE(until([&] { return FieldsService::instance().numSigningFieldsPades() == 1; }, 10000));
    ASSERT_TRUE(workspaceSettled());
    const auto pades = [] {
        for (const auto& f : FieldsService::instance().fieldsToSign())
            if (f->type == MySignType::pades)
                return f;
        return std::shared_ptr<PdfFieldHandle>();
    };
    const bool tsp = pades()->fieldSettings.tsp;
    tabTo(QStringLiteral("field.tsp"));
    EXPECT_TRUE(ringed(focus()));
    press(Qt::Key_Space);
    EXPECT_TRUE(until([&] { return pades()->fieldSettings.tsp != tsp; }, 5000)) << "Space did not turn the switch";
    shoot(QStringLiteral("43-switch"));
}

// The confirmation's timestamp choice by the keys: the choice that holds them shows its ring, and
// an arrow moves the choice.
TEST_P(KeyboardRoad, TheTimestampChoiceOfTheConfirmationByTheKeys) {
    signedInActive();
    if (HasFatalFailure())
        return;
    upload(sourcePdf(QStringLiteral("contratto.pdf"), 1), 1, QStringLiteral("50-document"));
    if (HasFatalFailure())
        return;
    command("pades");
    ASSERT_TRUE(workspaceSettled());
    tabToCommand(QStringLiteral("complete"));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitFor<QLineEdit>("otp")) << "Enter on Complete opened no confirmation";
    QRadioButton* radio = nullptr;
    for (int i = 0; i < 10 && !(radio = qobject_cast<QRadioButton*>(focus())); ++i)
        press(Qt::Key_Tab);
    ASSERT_TRUE(radio) << "Tab reached no timestamp choice";
    ASSERT_TRUE(radio->isChecked());
    EXPECT_TRUE(ringed(radio)) << "the choice holds the keys without its ring";
    shoot(QStringLiteral("51-choice-focused"));
    press(Qt::Key_Right);
    ASSERT_TRUE(until([&] { return qobject_cast<QRadioButton*>(focus()) && focus() != radio; }, 5000))
        << "the choice made again lost the keys to " << nameOf(focus()).toStdString();
    EXPECT_TRUE(static_cast<QRadioButton*>(focus())->isChecked()) << "the arrow moved the keys, not the choice";
}

INSTANTIATE_TEST_SUITE_P(Languages, KeyboardRoad, ::testing::ValuesIn(kRoadLanguages), lookName);

}  // namespace
