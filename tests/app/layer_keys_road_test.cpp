// The layers that veil the window hold the keyboard, on the program's own screens against the
// simulator, with every key sent where the system sends it: to the focus widget of the active
// window. Each layer takes the focus when it opens, keeps Tab and Shift+Tab among its controls,
// answers Escape as a tap beside it or its close icon does, lets no key reach the page beneath,
// and gives the focus back when it goes.

#include "key_road.h"

#include "core/models/signer.h"
#include "omni/panels/right_pane/field_rows.h"
#include "omni/view/binding/field_hover_area.h"
#include "omni/view/web_anonymous_login_modal.h"
#include "omni/view/web_command_button.h"
#include "platform/pdfview/pdf_page_view.h"
#include "widgets/color_picker_dialog.h"
#include "widgets/custom_popup_menu.h"
#include "widgets/my_dialog.h"

#include "fake_auth_services.h"

#include <QApplication>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

namespace {

// The focus widget at the moment a widget of that name first shows, before it could take it.
class FocusAtShow final : public QObject {
public:
    explicit FocusAtShow(QString name) : name_(std::move(name)) { qApp->installEventFilter(this); }
    ~FocusAtShow() override { qApp->removeEventFilter(this); }

    bool seen = false;
    QPointer<QWidget> focus;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!seen && event->type() == QEvent::Show && watched->objectName() == name_) {
            seen = true;
            focus = QApplication::focusWidget();
        }
        return false;
    }

private:
    QString name_;
};

class LayerKeysRoad : public KeyRoad {
protected:
    LayerKeysRoad() { BiometricCredentialsService::setInstance(&biometric); }

    // What a layer is and how it behaves at the keyboard.
    struct Layer {
        const char* name;
        const char* layer;                       // its object name
        std::function<void()> open;              // from the screen the road is on
        const char* first = nullptr;             // the control focused on opening; none: any of its own
        bool escapeCloses = true;                // else Escape leaves it as it is
        std::function<void()> leave = {};        // how it goes when Escape leaves it there
        bool focusBack = true;                   // the widget focused before is there to take it again
        std::function<QWidget*()> opener = {};   // the button beneath its veil that is one of its stops
        std::function<QWidget*()> beneath = {};  // the control beneath that takes the focus while it
                                                 // shows; none: the one focused before
        bool wheelThrough = false;               // the wheel reaches the page beneath, as the pointer does
    };

    // The texts of the fields under the layer, with what is selected in them: a focus that went
    // through a field on its way selects its text.
    std::string fieldsBeneath(const QWidget* layer) const {
        QStringList texts;
        for (QLineEdit* field : window->findChildren<QLineEdit*>())
            if (!inside(layer, field))
                texts << field->objectName() + QLatin1Char('=') + field->text() + QLatin1Char('[') +
                             field->selectedText() + QLatin1Char(']');
        return texts.join(QStringLiteral(", ")).toStdString();
    }
    int signIns() const { return log.containing(QStringLiteral("ON.AUTHENTICATION")).size(); }
    // The header's menu command, which opens the global menu.
    QWidget* menuButton() const {
        auto* command = find<WebCommandButton>("command.setting");
        return command ? command->button() : nullptr;
    }
    SigningStatePtr workspaceState() const {
        const OmniBloc* bloc = workspace() ? OmniBloc::of(workspace()) : nullptr;
        return bloc ? bloc->state() : nullptr;
    }
    // What a user sees beneath a layer: the fields with what is selected in them, where every
    // list and every document in view is scrolled.
    std::string beneathNow(const QWidget* layer) const {
        QStringList scrolled;
        for (QScrollBar* bar : window->findChildren<QScrollBar*>())
            if (!inside(layer, bar))
                scrolled << QString::number(bar->value());
        for (PdfPageView* view : window->findChildren<PdfPageView*>())
            if (!inside(layer, view) && view->isVisibleTo(window.get())) {
                const QRectF shown = view->visibleRect();
                scrolled << QStringLiteral("%1,%2").arg(shown.x()).arg(shown.y());
            }
        return fieldsBeneath(layer) + " scrolled " + scrolled.join(QLatin1Char(' ')).toStdString();
    }

    // Walks once around the layer's controls with key: every stop is one of its own (or the
    // button beneath that opened it), and the walk comes back to where it started.
    void walkAround(const QWidget* layer, Qt::KeyboardModifiers modifiers, const QWidget* opener = nullptr) {
        QWidget* start = focus();
        ASSERT_TRUE(inside(layer, start)) << nameOf(start).toStdString();
        QStringList stops;
        for (int i = 0; i < 60; ++i) {
            press(Qt::Key_Tab, modifiers);
            if (HasFatalFailure())
                return;
            ASSERT_TRUE(inside(layer, focus()) || inside(opener, focus()))
                << "Tab left the layer for " << nameOf(focus()).toStdString() << " after "
                << stops.join(QStringLiteral(", ")).toStdString();
            if (focus() == start)
                return;
            stops << nameOf(focus());
        }
        ADD_FAILURE() << "Tab never came back to " << nameOf(start).toStdString();
    }

    // A control beneath the layer takes the focus back while the layer shows, as one made again
    // beneath it may: Return sent to it, and the wheel over it (over the document in view, where
    // one shows), change nothing beneath, and the keys go back up.
    void keysBeneath(const Layer& row, QWidget* layer, QWidget* before) {
        const QWidget* opener = row.opener ? row.opener() : nullptr;
        const auto usable = [&](const QWidget* w) {
            return w && w->isVisible() && w->isEnabled() && w->focusPolicy() != Qt::NoFocus && !inside(layer, w) &&
                   !inside(opener, w);
        };
        QWidget* control = row.beneath ? row.beneath() : before;
        for (QWidget* w = window->nextInFocusChain(); !usable(control) && w != window.get(); w = w->nextInFocusChain())
            control = w;
        ASSERT_TRUE(usable(control)) << "no control beneath";
        const std::string was = row.wheelThrough ? fieldsBeneath(layer) : beneathNow(layer);
        const SigningStatePtr state = workspaceState();
        const std::size_t asked = dialogs.calls.size();
        const int signInsBefore = signIns();
        control->setFocus(Qt::OtherFocusReason);
        ASSERT_EQ(focus(), control) << "the focus did not go beneath";
        press(Qt::Key_Return);
        EXPECT_TRUE(inside(layer, focus()) || inside(opener, focus()))
            << "the keys stayed beneath, on " << nameOf(focus()).toStdString();
        if (!row.wheelThrough) {
            QWidget* wheeled = control;
            for (PdfPageView* view : window->findChildren<PdfPageView*>())
                if (view->isVisibleTo(window.get()) && !inside(layer, view))
                    wheeled = view;
            const QPointF at = QRectF(wheeled->rect()).center();
            QWheelEvent wheel(at, QPointF(wheeled->mapToGlobal(at.toPoint())), QPoint(), QPoint(0, -360), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(wheeled, &wheel);
        }
        settle(300);
        EXPECT_EQ(row.wheelThrough ? fieldsBeneath(layer) : beneathNow(layer), was) << "beneath changed";
        EXPECT_EQ(dialogs.calls.size(), asked) << "a dialog was asked for beneath";
        EXPECT_EQ(signIns(), signInsBefore);
        EXPECT_EQ(workspaceState(), state) << "the workspace had an event from beneath";
    }

    // Opens the layer, takes its picture with its focused control, walks around it both ways,
    // lets a control beneath take the focus, presses Escape, and checks that nothing beneath
    // changed and where the focus went, ringed after the key.
    void hold(const Layer& layer) {
        SCOPED_TRACE(layer.name);
        const int signInsBefore = signIns();
        FocusAtShow opening(QString::fromLatin1(layer.layer));
        const QPointer<QWidget> prior = focus();
        layer.open();
        if (HasFatalFailure())
            return;
        QWidget* shown = nullptr;
        ASSERT_TRUE(until([&] { return (shown = find(layer.layer)) != nullptr && inside(shown, focus()); }, 10000))
            << "no layer holding the focus; the focus is on " << nameOf(focus()).toStdString() << "; the layer "
            << (find(layer.layer) ? "shows" : "does not show");
        // A menu that opened it held the focus a moment and gave it back.
        const QPointer<QWidget> before = opening.focus ? opening.focus : prior;
        QPointer<QWidget> guard(shown);
        const std::string beneath = fieldsBeneath(shown);
        if (layer.first) {
            EXPECT_EQ(focus()->objectName(), QString::fromLatin1(layer.first));
        }
        settle(600);  // its entry played out
        QWidget* opener = layer.opener ? layer.opener() : nullptr;
        walkAround(shown, Qt::NoModifier, opener);
        if (HasFatalFailure())
            return;
        // Back where it began, the control shows its ring now that the keys are in use.
        shoot(QStringLiteral("%1-focused").arg(QString::fromLatin1(layer.name)));
        walkAround(shown, Qt::ShiftModifier, opener);
        if (HasFatalFailure())
            return;
        EXPECT_EQ(fieldsBeneath(shown), beneath);
        EXPECT_EQ(signIns(), signInsBefore);
        keysBeneath(layer, shown, before);
        if (HasFatalFailure())
            return;

        press(Qt::Key_Escape);
        if (layer.escapeCloses) {
            EXPECT_TRUE(until([&] { return !guard || !guard->isVisible(); }, 10000)) << "Escape left it open";
        } else {
            settle(300);
            ASSERT_TRUE(guard && guard->isVisible()) << "Escape closed it";
            EXPECT_TRUE(inside(guard, focus())) << nameOf(focus()).toStdString();
            if (layer.leave)
                layer.leave();
            EXPECT_TRUE(until([&] { return !guard || !guard->isVisible(); }, 60000)) << "it did not go";
        }
        settle(300);
        EXPECT_EQ(signIns(), signInsBefore);
        EXPECT_EQ(fieldsBeneath(guard), beneath) << "the fields once it went";
        if (layer.focusBack && before && before->isVisible()) {
            // A layer still open that held the keys itself gives them to its first control.
            EXPECT_TRUE(inside(before, focus())) << "the focus went to " << nameOf(focus()).toStdString();
        }
        // After the key the control that takes the keys shows where they are (a field shows
        // its caret).
        if (layer.escapeCloses) {
            shoot(QStringLiteral("%1-closed").arg(QString::fromLatin1(layer.name)));
            if (focus() && !qobject_cast<QLineEdit*>(focus())) {
                EXPECT_TRUE(ringed(focus())) << "no ring on " << nameOf(focus()).toStdString();
            }
        }
    }

    // The details of the first signature on the page, with the keys alone: Space on the right
    // pane's fields tab, Return on the signature's row, which selects it, and Return on the
    // signature on the page, each ringed when it holds the keys.
    void detailsByKeys() {
        ASSERT_TRUE(workspaceSettled());
        tabTo(QStringLiteral("web.right.tab1"));
        if (HasFatalFailure())
            return;
        EXPECT_TRUE(ringed(focus())) << "the fields tab holds the keys without its ring";
        press(Qt::Key_Space);
        tabTo(QStringLiteral("field.signed"));
        if (HasFatalFailure())
            return;
        EXPECT_TRUE(ringed(focus())) << "the signature's row holds the keys without its ring";
        const auto* row = static_cast<FieldRowFrame*>(focus());
        press(Qt::Key_Return);
        ASSERT_TRUE(until([&] { return row->field()->isSelected(); }, 5000)) << "Return selected no signature";
        tabTo(QStringLiteral("field.signed.tap"));
        if (HasFatalFailure())
            return;
        EXPECT_TRUE(ringed(focus())) << "the signature on the page holds the keys without its ring";
        press(Qt::Key_Return);
    }

    FakeBiometricCredentials biometric;
};

// Before the sign-in: the settings dialog and the login page's tour over the typed credentials;
// then the enrolment question the sign-in asks, which Enter answers with its green button.
TEST_P(LayerKeysRoad, TheLoginPageLayersHoldTheKeyboard) {
    start();
    if (HasFatalFailure())
        return;
    auto* userId = waitFor<QLineEdit>("userid");
    ASSERT_TRUE(userId);
    settle(1000);
    activate();
    QTest::mouseClick(userId, Qt::LeftButton);
    QTest::keyClicks(userId, QStringLiteral("mrossi"));
    auto* password = find<QLineEdit>("password");
    ASSERT_TRUE(password);
    QTest::mouseClick(password, Qt::LeftButton);
    QTest::keyClicks(password, QStringLiteral("Password1"));
    ASSERT_EQ(focus(), password) << nameOf(focus()).toStdString() << " active "
                                 << nameOf(QApplication::activeWindow()).toStdString();

    const std::vector<Layer> layers = {
        {"settings", "settingsModal",
         [&] {
             auto* gear = find<CustomPopupMenu>("settingsButton");
             ASSERT_TRUE(gear);
             click(gear);
             QWidget* row = waitFor("menu.settings", 5000);
             ASSERT_TRUE(row);
             click(row);
         }},
        {"tour", "tour.overlay", [&] { click(find("tourButton")); }, "tour.next"},
        {"gear-menu", "menu",
         [&] {
             // Opened with the keys, the menu gives the first entry the focus.
             tabTo(QStringLiteral("settingsButton"));
             press(Qt::Key_Space);
         },
         "menu.auth.en"},
    };
    for (const Layer& layer : layers) {
        // A click on the gear or the tour button took the focus: the user goes back to the field.
        QTest::mouseClick(password, Qt::LeftButton, {}, QPoint(5, 5));
        ASSERT_EQ(focus(), password);
        hold(layer);
        if (HasFatalFailure())
            return;
    }
    EXPECT_EQ(userId->text(), QStringLiteral("mrossi"));
    EXPECT_EQ(password->text(), QStringLiteral("Password1"));

    // Enter in the password field signs in once; the question that follows holds the keys.
    QTest::mouseClick(password, Qt::LeftButton, {}, QPoint(5, 5));
    press(Qt::Key_Return);
    MyDialog* question = nullptr;
    ASSERT_TRUE(until([&] { return (question = find<MyDialog>("dialog")) != nullptr; }, 30000))
        << "no enrolment question";
    ASSERT_TRUE(until([&] { return inside(question, focus()); }, 5000)) << nameOf(focus()).toStdString();
    EXPECT_EQ(focus()->objectName(), QStringLiteral("biometricYes"));
    shoot(QStringLiteral("enrolment-focused"));
    walkAround(question, Qt::NoModifier);
    walkAround(question, Qt::ShiftModifier);
    EXPECT_EQ(signIns(), 1) << "a key under the question signed in again";
    EXPECT_EQ(password->text(), QStringLiteral("Password1"));
    press(Qt::Key_Return);
    ASSERT_TRUE(until([&] { return workspace() && workspace()->isVisible(); }, 30000)) << "no workspace";
    EXPECT_TRUE(biometric.stored.has_value()) << "Enter did not answer yes";
    EXPECT_EQ(signIns(), 1);
}

// Signed in: the global menu over the document, opened with the keys from the header's menu
// command, where Return on the header's Upload beneath it opens nothing and the wheel scrolls
// nothing; the confirmation, where Escape does nothing and Enter in the OTP field confirms; the
// details of the signature it made, tapped on the page; the sign-out question over the signed
// document not saved.
TEST_P(LayerKeysRoad, TheWorkspaceLayersHoldTheKeyboard) {
    biometric.supported = BiometricSupport::notSupported;
    oneFieldPlaced(sourcePdf(QStringLiteral("contratto.pdf"), 3));
    if (HasFatalFailure())
        return;
    activate();
    const auto upload = [&]() -> QWidget* {
        auto* command = find<WebCommandButton>("command.upload");
        return command ? command->button() : nullptr;
    };
    const std::vector<Layer> layers = {
        {.name = "global-menu",
         .layer = "web.globalPref",
         .open =
             [&] {
                 tabTo(QStringLiteral("menu command"), menuButton());
                 press(Qt::Key_Space);
             },
         .first = "menu.settings",
         .opener = [&] { return menuButton(); },
         .beneath = upload},
        {"confirmation", "web.authentication", [&] { openConfirmation(); }, "otp", false,
         [&] {
             // Tab goes down the dialog as it is drawn: from the OTP to Cancel, Confirm, and back.
             const auto named = [](QWidget* w) {
                 while (w && w->objectName().isEmpty())
                     w = w->parentWidget();
                 return w ? w->objectName() : QString();
             };
             for (const QString& next : {QStringLiteral("cancel"), QStringLiteral("confirm")}) {
                 press(Qt::Key_Tab);
                 EXPECT_EQ(named(focus()).toStdString(), next.toStdString()) << nameOf(focus()).toStdString();
             }
             press(Qt::Key_Tab, Qt::ShiftModifier);
             press(Qt::Key_Tab, Qt::ShiftModifier);
             ASSERT_EQ(named(focus()), QStringLiteral("otp")) << nameOf(focus()).toStdString();
             // Enter in the OTP field confirms; the save dialog is cancelled and the dialog closed.
             QTest::keyClicks(focus(), sentOtp);
             dialogs.cancel();
             press(Qt::Key_Return);
             ASSERT_TRUE(until([&] { return !dialogs.calls.empty() && dialogs.answers.empty(); }, 60000))
                 << "Enter did not confirm";
             auto* close = waitFor<MyButton>("close", 10000);
             ASSERT_TRUE(close);
             click(close);
         },
         false},
        {"details", "web.signatureDetails",
         [&] {
             // The signature the confirmation made, tapped on the page once the saved document
             // loaded: a later state closes the details.
             ASSERT_TRUE(workspaceSettled());
             FieldHoverArea* tap = nullptr;
             ASSERT_TRUE(until(
                 [&] {
                     for (SigningField* field : window->findChildren<SigningField*>(QStringLiteral("SigningField")))
                         if (ResizebleField* box = field->field(); box && field->isVisibleTo(window.get()))
                             if ((tap = box->tapArea ? box->tapArea : box->verifyButton))
                                 return true;
                     return false;
                 },
                 30000))
                 << "no signature on the page";
             click(tap);
         },
         "details.close"},
        // The same details with the keys alone: the right pane's fields tab, the signature's row,
        // then the signature on the page.
        {"details-keys", "web.signatureDetails", [&] { detailsByKeys(); }, "details.close"},
        {"sign-out", "signOutQuestion",
         [&] {
             auto* menu = find<WebCommandButton>("command.setting");
             ASSERT_TRUE(menu);
             click(menu->button());
             QWidget* logout = waitFor("menu.logout", 5000);
             ASSERT_TRUE(logout);
             click(logout);
         },
         "signOut.save"},
    };
    for (const Layer& layer : layers) {
        hold(layer);
        if (HasFatalFailure())
            return;
    }
    // The report scrolls with the keys: a Tab stop of its own, ringed, that the arrows and the
    // page keys move, in a window too low to show it whole. The menu the sign-out question
    // came from goes first.
    press(Qt::Key_Escape);
    ASSERT_TRUE(until([&] { return !find("web.globalPref"); }, 5000)) << "Escape left the menu open";
    detailsByKeys();
    if (HasFatalFailure())
        return;
    QWidget* details = nullptr;
    ASSERT_TRUE(until([&] { return (details = find("web.signatureDetails")) && inside(details, focus()); }, 10000));
    window->resize(900, 420);
    settle(500);
    window->grab().save(QDir(out).filePath(QStringLiteral("details-report-low.png")));
    tabTo(QStringLiteral("details.report"));
    auto* report = qobject_cast<QScrollArea*>(focus());
    ASSERT_TRUE(report);
    EXPECT_TRUE(ringed(report)) << "the report holds the keys without its ring";
    QScrollBar* bar = report->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the report fits: nothing to scroll";
    press(Qt::Key_PageDown);
    EXPECT_GT(bar->value(), 0) << "Page Down did not scroll the report";
    window->grab().save(QDir(out).filePath(QStringLiteral("details-report-scrolled.png")));
    press(Qt::Key_Up);
    press(Qt::Key_Home);
    press(Qt::Key_PageUp);
    EXPECT_EQ(bar->value(), 0);
    press(Qt::Key_Escape);
    EXPECT_TRUE(until([&] { return !details->isVisible(); }, 10000)) << "Escape left the details open";
    // A signature the document view does not show comes into view when Tab reaches it.
    const auto inView = [&](const QWidget* w) {
        for (PdfPageView* view : window->findChildren<PdfPageView*>())
            if (view->isAncestorOf(w))
                return QRect(QPoint(), view->size()).contains(QRect(w->mapTo(view, QPoint()), w->size()));
        return false;
    };
    tabTo(QStringLiteral("field.signed.tap"));
    QPointer<QWidget> tap = focus();
    ASSERT_TRUE(tap && inView(tap));
    for (PdfPageView* view : window->findChildren<PdfPageView*>())
        if (view->isAncestorOf(tap)) {
            const bool upper = tap->mapTo(view, QPoint()).y() < view->height() / 2;
            view->scrollTo(QPointF(0, upper ? view->documentSize().height() : 0));
        }
    settle(300);
    ASSERT_TRUE(!tap || !inView(tap)) << "the signature still shows";
    press(Qt::Key_Tab, Qt::ShiftModifier);
    tabTo(QStringLiteral("field.signed.tap"));
    EXPECT_TRUE(inView(focus())) << "Tab reached a signature the view does not show";
    window->resize(1200, 800);
    settle(500);
    // Escape was Stay: the signed document is still there, the user still signed in.
    EXPECT_TRUE(workspace() && workspace()->isVisible());
    EXPECT_TRUE(DocumentsStack::instance().getDocuments().back()->isSignedUnsaved);
}

// The settings popup of a timestamp field, from its row in the fields tab; the signature
// preferences, and their colour picker reached with the keys alone, its ring on the swatch, the
// shade or the button that holds the keys and the colour as it stands beside its heading.
TEST_P(LayerKeysRoad, TheFieldPopupAndThePreferencesHoldTheKeyboard) {
    biometric.supported = BiometricSupport::notSupported;
    signedIn();
    if (HasFatalFailure())
        return;
    upload(sourcePdf(QStringLiteral("contratto.pdf"), 1), 1, QStringLiteral("04-document"));
    if (HasFatalFailure())
        return;
    command("timestamp");
    if (HasFatalFailure())
        return;
    activate();
    hold({.name = "field-popup",
          .layer = "field.settings.popup",
          .open =
              [&] {
                  click(find("web.right.tab1"));
                  ToSignItem* row = nullptr;
                  ASSERT_TRUE(until(
                      [&] {
                          for (ToSignItem* r : window->findChildren<ToSignItem*>(QStringLiteral("field.tosign")))
                              if (r->isVisibleTo(window.get()) && r->field()->type == MySignType::timestamp)
                                  row = r;
                          return row != nullptr;
                      },
                      10000))
                      << "no timestamp row in the fields tab";
                  settle(300);
                  click(row);
              },
          .first = "popup.option",
          .wheelThrough = true});
    if (HasFatalFailure())
        return;

    const QString firstPreview = QStringLiteral("preview.") + Signer::instance().getSignatureSettingsByIndex(0)->key;
    const QByteArray first = firstPreview.toLatin1();
    hold({"preferences", "web.signaturePref", [&] { globalMenuEntry("menu.preferences"); }, first.constData()});
    if (HasFatalFailure())
        return;

    // With the keys alone: a preview chosen, the editor opened, the text colour's picker.
    globalMenuEntry("menu.preferences");
    auto* panel = waitFor("web.signaturePref", 10000);
    ASSERT_TRUE(panel);
    ASSERT_TRUE(until([&] { return inside(panel, focus()); }, 5000)) << nameOf(focus()).toStdString();
    tabTo(QStringLiteral("preview.default"));
    press(Qt::Key_Space);
    ASSERT_TRUE(until([&] { return Signer::instance().selection.isEditable(); }, 10000)) << "Space chose nothing";
    ASSERT_TRUE(until([&] { return focus() && focus()->objectName() == QLatin1String("preview.default"); }, 5000))
        << "the chosen preview lost the focus to " << nameOf(focus()).toStdString();
    tabTo(QStringLiteral("pref.edit"));
    press(Qt::Key_Space);
    ASSERT_TRUE(until([&] { return Signer::instance().selection.editing && find("pref.txtColor"); }, 10000))
        << "Space did not open the editor";
    ASSERT_TRUE(until([&] { return inside(panel, focus()); }, 5000)) << nameOf(focus()).toStdString();
    tabTo(QStringLiteral("pref.txtColor"));
    shoot(QStringLiteral("preferences-editor-focused"));
    const quint32 colour = Signer::instance().selection.settings.preference->textColor;
    hold({"color-picker", "colorPicker", [&] { press(Qt::Key_Space); }, "colorPicker.palette"});
    if (HasFatalFailure())
        return;
    // Escape was Cancel: the colour it had; the focus back on the swatch.
    EXPECT_EQ(Signer::instance().selection.settings.preference->textColor, colour);
    EXPECT_FALSE(Signer::instance().selection.changed);
    ASSERT_EQ(focus()->objectName(), QStringLiteral("pref.txtColor"));

    // The ring is on the swatch, the shade or the button that holds the keys, and the colour as
    // it stands shows beside the heading, also the one it opened on, which the palette lacks.
    press(Qt::Key_Space);
    ColorPickerDialog* picker = nullptr;
    ASSERT_TRUE(
        until([&] { return (picker = find<ColorPickerDialog>("colorPicker")) && inside(picker, focus()); }, 5000));
    settle(600);  // its entry played out
    const auto inWindow = [&](const QRect& r) { return r.translated(picker->mapTo(window.get(), QPoint())); };
    const auto shownNow = [&] {
        return window->grab().toImage().pixel(inWindow(picker->currentRect()).center()) | 0xFF000000u;
    };
    const auto ringOn = [&](const QRect& expected) {
        EXPECT_EQ(picker->focusRect(), expected);
        for (const QRect& other :
             {picker->cancelRect(), picker->okRect(), picker->shadeRect(0), picker->primaryRect(0)})
            if (other != expected) {
                EXPECT_FALSE(ringed(inWindow(other))) << "a ring where the keys are not";
            }
        EXPECT_TRUE(ringed(inWindow(expected))) << "no ring where the keys are";
    };
    EXPECT_EQ(shownNow(), colour | 0xFF000000u);
    EXPECT_FALSE(picker->selectedPrimary().has_value());
    press(Qt::Key_Right);
    ASSERT_TRUE(picker->selectedPrimary().has_value()) << "Right picked nothing";
    const int entry = *picker->selectedPrimary();
    EXPECT_EQ(picker->color(), ColorPickerDialog::shade(entry, 5));
    EXPECT_EQ(shownNow(), picker->color());
    ringOn(picker->primaryRect(entry));
    shoot(QStringLiteral("color-picker-palette"));
    press(Qt::Key_Tab);
    EXPECT_EQ(focus()->objectName(), QStringLiteral("colorPicker.shades"));
    ringOn(picker->shadeRect(5));
    press(Qt::Key_Up);
    EXPECT_EQ(picker->color(), ColorPickerDialog::shade(entry, 0));
    EXPECT_EQ(shownNow(), picker->color());
    ringOn(picker->shadeRect(0));
    shoot(QStringLiteral("color-picker-shade"));
    press(Qt::Key_Tab);
    EXPECT_EQ(focus()->objectName(), QStringLiteral("colorPicker.cancel"));
    ringOn(picker->cancelRect());
    press(Qt::Key_Tab);
    EXPECT_EQ(focus()->objectName(), QStringLiteral("colorPicker.ok"));
    ringOn(picker->okRect());
    shoot(QStringLiteral("color-picker-ok"));
    // Enter on OK takes the colour.
    press(Qt::Key_Return);
    ASSERT_TRUE(until([&] { return !find("colorPicker") && Signer::instance().selection.changed; }, 10000))
        << "Enter did not take the colour";
    EXPECT_EQ(Signer::instance().selection.settings.preference->textColor, ColorPickerDialog::shade(entry, 0));
    ASSERT_TRUE(until([&] { return focus() && focus()->objectName() == QLatin1String("pref.txtColor"); }, 5000))
        << nameOf(focus()).toStdString();
    press(Qt::Key_Tab);
    EXPECT_EQ(focus()->objectName(), QStringLiteral("pref.scale"));
    walkAround(panel, Qt::NoModifier);
    walkAround(panel, Qt::ShiftModifier);
    press(Qt::Key_Escape);
    EXPECT_TRUE(until([&] { return !panel->isVisible(); }, 10000)) << "Escape left the preferences open";
}

// A first start: the login page's tour plays over the form, Escape ends it, and the keys typed
// then reach the user ID and, after Tab, the password; Enter signs in. The workspace's tour
// holds the keys in turn; after Escape they are on the header's menu command, with its ring,
// and Space opens the menu.
TEST_P(LayerKeysRoad, AfterAFirstStartsToursTheKeysReachThePage) {
    biometric.supported = BiometricSupport::notSupported;
    toursSeen = false;
    start();
    if (HasFatalFailure())
        return;
    auto* userId = waitFor<QLineEdit>("userid");
    ASSERT_TRUE(userId);
    activate();
    const auto endTour = [&](const QString& picture) {
        QWidget* tour = nullptr;
        ASSERT_TRUE(until([&] { return (tour = find("tour.overlay")) != nullptr && inside(tour, focus()); }, 30000))
            << "no tour holding the keys; the focus is on " << nameOf(focus()).toStdString();
        shoot(picture);
        press(Qt::Key_Escape);
        ASSERT_TRUE(until([&] { return !find("tour.overlay"); }, 10000)) << "Escape did not end the tour";
        settle(300);
        ASSERT_TRUE(focus());
    };
    endTour(QStringLiteral("first-start-tour"));
    if (HasFatalFailure())
        return;
    QTest::keyClicks(focus(), QStringLiteral("mrossi"));
    press(Qt::Key_Tab);
    QTest::keyClicks(focus(), QStringLiteral("Password1"));
    EXPECT_EQ(userId->text(), QStringLiteral("mrossi"));
    EXPECT_EQ(find<QLineEdit>("password")->text(), QStringLiteral("Password1"));

    press(Qt::Key_Return);
    ASSERT_TRUE(until([&] { return workspace() && workspace()->isVisible(); }, 30000)) << "no workspace";
    endTour(QStringLiteral("first-workspace-tour"));
    if (HasFatalFailure())
        return;
    // The tour gives the keys back to the empty workspace's drop zone, which took them as the
    // page showed; the menu command is the stop before it.
    auto* box = find("omni.drag.box");
    ASSERT_TRUE(box);
    ASSERT_EQ(focus(), box) << nameOf(focus()).toStdString();
    shoot(QStringLiteral("first-workspace"));
    EXPECT_TRUE(ringed(box)) << "the drop zone holds the keys without its ring";
    auto* menu = find<WebCommandButton>("command.setting");
    ASSERT_TRUE(menu);
    press(Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_TRUE(inside(menu, focus())) << nameOf(focus()).toStdString();
    EXPECT_TRUE(ringed(menu)) << "the menu command holds the keys without its ring";
    press(Qt::Key_Space);
    EXPECT_TRUE(waitFor("menu.logout", 5000)) << "Space did not open the menu";
}

// Enter walks a tour to its end: on the last step the next button goes and the keys are on the
// close button, ringed, so that the next Enter ends the tour and none flips the setting of the
// switch beside it. The login page's tour, then the workspace's, whose steps open the global
// menu beneath it.
TEST_P(LayerKeysRoad, EnterWalksATourToItsEnd) {
    biometric.supported = BiometricSupport::notSupported;
    start();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitFor<QLineEdit>("userid"));
    settle(1000);
    activate();
    const QString setting = Signer::instance().showTutorial;
    const auto walk = [&](const QString& picture) {
        QWidget* tour = nullptr;
        ASSERT_TRUE(until([&] { return (tour = find("tour.overlay")) != nullptr && inside(tour, focus()); }, 30000))
            << "no tour holding the keys; the focus is on " << nameOf(focus()).toStdString();
        const QPointer<QWidget> guard(tour);
        for (int step = 1; step < 30 && guard && guard->isVisible(); ++step) {
            settle(500);  // the step's target came, a menu opened for it
            ASSERT_TRUE(inside(guard, focus()))
                << "step " << step << ": the keys are on " << nameOf(focus()).toStdString();
            const bool last = !find("tour.next");
            EXPECT_EQ(focus()->objectName(), last ? QStringLiteral("tour.close") : QStringLiteral("tour.next"))
                << "step " << step;
            if (last) {
                EXPECT_TRUE(ringed(focus())) << "the close button holds the keys without its ring";
                shoot(picture);
            }
            press(Qt::Key_Return);
            if (last)
                break;
        }
        EXPECT_TRUE(until([&] { return !guard || !guard->isVisible(); }, 5000)) << "Enter did not end the tour";
        EXPECT_EQ(Signer::instance().showTutorial, setting) << "an Enter flipped the switch";
    };
    click(find("tourButton"));
    walk(QStringLiteral("login-tour-last"));
    if (HasFatalFailure())
        return;
    signIn(QStringLiteral("mrossi"), QStringLiteral("Password1"));
    if (HasFatalFailure())
        return;
    globalMenuEntry("menu.tour");
    walk(QStringLiteral("workspace-tour-last"));
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(until([&] { return !find("web.globalPref"); }, 5000)) << "the menu the tour opened stayed";
    settle(300);
    ASSERT_TRUE(focus());
    EXPECT_TRUE(ringed(focus())) << "no ring on " << nameOf(focus()).toStdString();
}

// An anonymous user's sign-in modal over the workspace.
TEST_P(LayerKeysRoad, TheAnonymousSignInHoldsTheKeyboard) {
    startAnonymous();
    if (HasFatalFailure())
        return;
    settle(1000);
    activate();
    hold({"anonymous-login", "web.anonymousLogin", [&] { globalMenuEntry("menu.login"); }, "userid"});
    EXPECT_TRUE(Signer::instance().anonymous);
}

constexpr Look kEveryLook[] = {{false, LanguageTypes::italiano},
                               {false, LanguageTypes::english},
                               {true, LanguageTypes::italiano},
                               {true, LanguageTypes::english}};

INSTANTIATE_TEST_SUITE_P(Looks, LayerKeysRoad, ::testing::ValuesIn(kEveryLook), lookName);

}  // namespace
