/*
 * Drives the preferences panel with clicks, typed keys and slider moves, and after each step
 * compares three things: the states the workspace emitted, the signer's working copy, and what the
 * panel draws. The fixture records the states and take() empties that record, so an expectation
 * covers only what happened since the last call. Most steps need settle() before they are checked,
 * because handlers and preview workers finish later. Saves go to the fixture's Services, which
 * keeps each document sent and answers with `accepted`.
 */
#include "pref_panel_fixture.h"

#include "theme/app_theme.h"
#include "theme/brand_color.h"
#include "widgets/custom_popup_menu.h"
#include "widgets/my_button.h"
#include "widgets/my_icon.h"
#include "widgets/my_text.h"
#include "widgets/snack_bar.h"

#include <QImage>
#include <QLineEdit>
#include <QSlider>

namespace {

using Names = std::vector<std::string>;

// Opaque ARGB values written out rather than read from the theme, so a theme colour that drifts
// fails these tests.
constexpr QRgb kGreen = 0xFF1E8B3C;
constexpr QRgb kBlue = 0xFF235789;
constexpr QRgb kRed = 0xFFA52D35;
constexpr QRgb kInertIcon = 0xFF9A9696;
constexpr QRgb kInertButton = 0xFFE9E9E9;

// Takes the first icon found below the holder and does not check for null: both the holder and an
// icon in it must exist.
QRgb iconColor(QWidget* holder) { return holder->findChild<MyIcon*>()->drawnColor(); }

TEST_F(PrefPanelTest, TheListOffersEditingOnlyOnceAPreferenceIsChosen) {
    // Without a key the panel stays on its list and nothing is chosen.
    openPanel();
    ASSERT_TRUE(panel().isVisible());
    // The card is flush with the right and bottom edges of the 1200 x 800 page: x is 1200 - 250 =
    // 950, and 60 + 740 = 800.
    EXPECT_EQ(panel().card()->geometry(), QRect(1200 - 250, 60, 250, 740));
    EXPECT_EQ(child<MyText>("tab.title.text")->text(),
              LocaleService::instance().translate("sett.signatures.title").toUpper());
    // The two preferences of the default settings document, "default" and "text".
    EXPECT_EQ(child<MyText>("tab.title.count")->text(), QStringLiteral("(2)"));
    // Nothing chosen: the link is grey and does nothing.
    EXPECT_EQ(iconColor(child("pref.edit")), kInertIcon);
    click(child("pref.edit"));
    settle();
    EXPECT_TRUE(take().empty());

    click(child("preview.text"));
    settle();
    // Choosing and opening are separate states: a tap on a preview emits Selecting, the edit link
    // Selected.
    EXPECT_EQ(take(), Names{"PreferenceSelectingState"});
    EXPECT_EQ(iconColor(child("pref.edit")), kGreen);
    click(child("pref.edit"));
    settle();
    EXPECT_EQ(take(), Names{"PreferenceSelectedState"});
    // On the 1200 wide page this leaves x 0 to 399 uncovered. The veil tap below therefore names x
    // 100; the default centre, x 600, would hit the card.
    EXPECT_EQ(panel().card()->width(), 800);
    EXPECT_EQ(child<QLineEdit>("pref.txtText")->text(), copy().preference->text);
    // All six layouts were drawn, so all six tiles show a picture.
    for (const char* layout : {"FULL", "TOP", "BOTTOM", "LEFT", "RIGHT", "TEXT"}) {
        QWidget* tile = child(QStringLiteral("pref.tile.") + QLatin1String(layout));
        ASSERT_NE(tile, nullptr) << layout;
        EXPECT_NE(tile->findChild<QWidget*>(), nullptr) << layout;
    }

    // A veil tap hides the panel.
    click(&panel(), QPoint(100, 400));
    settle();
    EXPECT_EQ(take(), Names{"SignaturePreferenceHiddenState"});
    EXPECT_FALSE(panel().isVisible());
}

TEST_F(PrefPanelTest, WhatMayChangeFollowsLayoutEditableFlagAndPicture) {
    // One row holds the three inputs, then the expected answer for each group of controls.
    struct Case {
        SignatureLayout layout;
        bool editable;
        bool picture;
        bool image;   // signer name, font menu, picture colour
        bool upload;  // green and acting, else red
        bool reset;   // red and acting, else grey
        bool text;    // template, patterns, text colour, checkboxes
        bool size;
    };
    using L = SignatureLayout;
    // The rows follow a few rules. Nothing may change unless editable. Upload needs a layout with
    // a picture part (not TEXT), and reset needs that plus a picture. Name, font and picture
    // colour need the same layouts but no picture, since they shape the drawn one. The text group
    // needs any layout but FULL, and size was granted to LEFT alone. So LEFT, editable, with a
    // picture gives upload, reset, text and size, but not image.
    const Case cases[] = {
        {L::LEFT, true, false, true, true, false, true, true},
        {L::LEFT, true, true, false, true, true, true, true},
        {L::LEFT, false, false, false, false, false, false, false},
        {L::LEFT, false, true, false, false, false, false, false},
        {L::TEXT, true, false, false, false, false, true, false},
        {L::TEXT, true, true, false, false, false, true, false},
        {L::TEXT, false, false, false, false, false, false, false},
        {L::FULL, true, false, true, true, false, false, false},
        {L::FULL, true, true, false, true, true, false, false},
        {L::FULL, false, true, false, false, false, false, false},
    };
    openPanel("default", true);
    for (const Case& c : cases) {
        SCOPED_TRACE(toString(c.layout).toStdString() + (c.editable ? " editable" : " fixed") +
                     (c.picture ? " picture" : ""));
        // The case is written straight into the working copy, past the panel's own controls, so
        // refresh() is needed before the controls show it.
        copy().preference->layout = c.layout;
        copy().editable = c.editable;
        // The bytes are no real image; for these controls it matters only whether there are any.
        copy().preference->image = c.picture ? QByteArray("picture") : QByteArray();
        panel().refresh();
        for (const char* name : {"pref.imgText", "pref.font", "pref.imgColor"})
            EXPECT_EQ(child(name)->isEnabled(), c.image) << name;
        // Red means opposite things on the two icons: an inert upload is red, while an acting
        // reset is red and an inert one grey.
        EXPECT_EQ(iconColor(child("pref.upload")), c.upload ? kGreen : kRed);
        EXPECT_EQ(iconColor(child("pref.reset")), c.reset ? kRed : kInertIcon);
        for (const char* name :
             {"pref.txtText", "pref.pattern", "pref.txtColor", "pref.scale", "pref.reason", "pref.tsp"})
            EXPECT_EQ(child(name)->isEnabled(), c.text) << name;
        EXPECT_EQ(child("pref.size")->isEnabled(), c.size);
        // A disabled swatch shows black at alpha 0x1F, 31 of 255 or about 12 percent, instead of
        // the chosen colour.
        EXPECT_EQ(child<PrefSwatch>("pref.imgColor")->drawnColor(),
                  c.image ? copy().preference->graphicColor : 0x1F000000u);

        // The inert icons send nothing; the acting ones their event.
        click(child("pref.upload"));
        click(child("pref.reset"));
        settle();
        const Names sent = take();
        const bool resetSent = c.reset;  // an upload the dialog refuses emits nothing
        EXPECT_EQ(sent, resetSent ? Names{"PreferenceChangingState"} : Names{});
        // Keeps a change made by one row from carrying over into the next, as the editor is opened
        // only once for all of them.
        Signer::instance().selection.changed = false;
    }
}

TEST_F(PrefPanelTest, TheChangedFlagGatesBackPreviewsRestoreAndSave) {
    openPanel("default", true);
    // Held by value: later redraws replace the signer's picture, and this one must stay as it was
    // for the comparison.
    const QByteArray leftBefore = *Signer::instance().getPreviewByKey(SignatureLayout::LEFT);
    // Unchanged: restore and save are grey and do nothing.
    EXPECT_EQ(child<MyButton>("pref.restore")->currentBackground(), kInertButton);
    EXPECT_EQ(child<MyButton>("pref.save")->currentBackground(), kInertButton);
    click(child("pref.restore"));
    click(child("pref.save"));
    settle();
    EXPECT_TRUE(take().empty());
    // Also the base for the count after the real save below, which expects exactly one document.
    EXPECT_TRUE(services->sent.isEmpty());

    // An edit: the name typed and left.
    QLineEdit* name = child<QLineEdit>("pref.imgText");
    name->setFocus();
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("M. Rossi"));
    EXPECT_EQ(copy().preference->signerName, QStringLiteral("M. Rossi"));  // written as typed
    QTest::keyClick(name, Qt::Key_Return);
    settle();
    EXPECT_EQ(take(), Names{"PreferenceChangingState"});
    const QByteArray leftChanged = *Signer::instance().getPreviewByKey(SignatureLayout::LEFT);
    EXPECT_NE(leftChanged, leftBefore);
    EXPECT_EQ(child<MyButton>("pref.restore")->currentBackground(), kBlue);
    EXPECT_EQ(child<MyButton>("pref.save")->currentBackground(), kGreen);
    // A pending edit locks the way back: the icon turns grey and a click emits nothing, so the
    // edit can only be saved or restored first.
    EXPECT_EQ(iconColor(child("pref.back")), kInertIcon);
    click(child("pref.back"));
    settle();
    EXPECT_TRUE(take().empty());
    EXPECT_TRUE(Signer::instance().selection.editing);

    // Restore: the stored name and pictures come back; the editor stays.
    click(child("pref.restore"));
    settle();
    EXPECT_EQ(take(), Names{"PreferenceSelectingState"});
    // The same line edit as before: restore refills the open editor and does not build a new one.
    EXPECT_EQ(name->text(), QStringLiteral("Mario Rossi"));
    EXPECT_NE(*Signer::instance().getPreviewByKey(SignatureLayout::LEFT), leftChanged);
    EXPECT_EQ(child<MyButton>("pref.save")->currentBackground(), kInertButton);
    EXPECT_EQ(iconColor(child("pref.back")), kGreen);

    // Changed again, and saved: the editor closes on the list.
    click(child("pref.tile.TOP")->findChild<QWidget*>(QStringLiteral("tileVeil")));
    settle();
    // A layout tap emits Selecting where a field edit emits Changing, yet it sets the changed flag
    // all the same.
    EXPECT_EQ(take(), Names{"PreferenceSelectingState"});
    EXPECT_TRUE(Signer::instance().selection.changed);
    click(child("pref.save"));
    settle();
    EXPECT_EQ(take(), Names{"PreferenceSavingState"});
    EXPECT_EQ(services->sent.size(), 1);
    // The signer's own preference takes over the layout once the service has accepted it.
    EXPECT_EQ(Signer::instance().getSignatureSettingsByPrefKey("default")->preference->layout, SignatureLayout::TOP);
    EXPECT_TRUE(child("pref.list")->isVisible());

    // With an edit pending, a preview of the list is not taken.
    Signer::instance().selection.changed = true;
    click(child("preview.text"));
    settle();
    EXPECT_TRUE(take().empty());
    // The tap was ignored as a whole: the choice did not move to "text" either.
    EXPECT_EQ(Signer::instance().selectedPrefKey, QStringLiteral("default"));
}

TEST_F(PrefPanelTest, ARefusedSaveKeepsTheStoredPreferenceAndSaysSo) {
    openPanel("default", true);
    services->accepted = false;
    click(child("pref.reason"));
    settle();
    EXPECT_EQ(take(), Names{"PreferenceChangingState"});
    // Read after the click on the checkbox, which toggled only the working copy; this is the value
    // that the refusal must leave alone.
    const bool stored = Signer::instance().getSignatureSettingsByPrefKey("default")->reason;
    // No settle() follows, as its idle turns move virtual time on and could carry it past the end
    // of the notice.
    click(child("pref.save"));
    // The notice goes by itself after its time: caught while it shows.
    ASSERT_TRUE(
        spinUntil([this] { return SnackBar::current(page.get()) != nullptr; }, 5000, [this] { time->idleTurn(); }));
    SnackBar* bar = SnackBar::current(page.get());
    EXPECT_EQ(bar->text(), LocaleService::instance().translate("v3.error.client.status.code"));
    EXPECT_EQ(take(), Names{"PreferenceFailedState"});
    EXPECT_EQ(Signer::instance().getSignatureSettingsByPrefKey("default")->reason, stored);
    // The editor stays open with the edit pending, so the user can save again or restore.
    EXPECT_TRUE(Signer::instance().selection.editing);
    EXPECT_TRUE(Signer::instance().selection.changed);
}

TEST_F(PrefPanelTest, TheEditorIsHiddenBelowAWindowWidthOf900) {
    // Must come before openPanel(), which opens a 1200 wide page itself when there is none.
    openPage({899, 800});
    openPanel("default");
    EXPECT_TRUE(panel().isVisible());
    EXPECT_EQ(panel().card()->width(), 250);
    click(child("pref.edit"));
    settle();
    // Only the display depends on the width: the selection is in editing mode although nothing
    // shows, which is why widening the page is enough to bring the editor up.
    EXPECT_TRUE(Signer::instance().selection.editing);
    EXPECT_FALSE(panel().isVisible());
    page->resize(900, 800);
    settle();
    EXPECT_TRUE(panel().isVisible());
    // At 900 the 800 wide card just fits, starting at x 900 - 800 = 100.
    EXPECT_EQ(panel().card()->geometry(), QRect(100, 60, 800, 740));
    page->resize(899, 800);
    settle();
    EXPECT_FALSE(panel().isVisible());
}

TEST_F(PrefPanelTest, TheSizeSliderWorksInWholeSizesAndKeepsAStoredSize) {
    // positionOfSize() must give the lowest of the positions that share a size. Positions 10 and
    // 11 both mean size 11, so size 11 sits at 10 and position 9 has to give less. Size 2 sits at
    // 0, which has no position below it, hence the guard.
    for (int size = 2; size <= 20; ++size) {
        const int at = SignaturePrefForm::positionOfSize(size);
        EXPECT_EQ(SignaturePrefForm::sizeOfPosition(at), size);
        if (at > 0) {
            EXPECT_LT(SignaturePrefForm::sizeOfPosition(at - 1), size);  // the lowest position
        }
    }
    // The stored size 11 opens at position 10 and stays 11.
    Signer::instance().getSignatureSettingsByPrefKey("default")->preference->fontSize = 11;
    openPanel("default", true);
    auto* slider = child<QSlider>("pref.size");
    EXPECT_EQ(slider->value(), 10);
    EXPECT_EQ(copy().preference->fontSize, 11);
    EXPECT_TRUE(take().empty());

    struct Case {
        int position;
        int size;
    };
    // Each position differs from the one before, starting from 10, since QSlider signals only a
    // real change of value. Steps 10 to 11 show that two neighbouring positions may keep one size.
    for (const Case& c : {Case{1, 2}, Case{10, 11}, Case{11, 11}, Case{0, 2}, Case{20, 20}}) {
        SCOPED_TRACE(c.position);
        slider->setValue(c.position);
        settle();
        EXPECT_EQ(copy().preference->fontSize, c.size);
    }
    // At the last position the whole track is active, in the toolkit theme's slider colour.
    const QImage drawn = slider->grab().toImage();
    // The last case left the slider at 20 with its handle at the right end, so x 30 at mid height
    // lies on the track to the left of it.
    EXPECT_EQ(drawn.pixel(30, slider->height() / 2), AppTheme::theme().sliderActive);
}

TEST_F(PrefPanelTest, OnlyTheBoxOfACheckboxTogglesIt) {
    openPanel("default", true);
    const bool before = copy().tsp;
    // The label is a widget of its own beside the box; a click on it must reach neither the copy
    // nor the workspace.
    click(child("pref.tsp.label"));
    settle();
    EXPECT_EQ(copy().tsp, before);
    EXPECT_TRUE(take().empty());
    click(child("pref.tsp"));
    settle();
    EXPECT_EQ(copy().tsp, !before);
    EXPECT_EQ(take(), Names{"PreferenceChangingState"});
}

TEST_F(PrefPanelTest, ACancelledColourPutsTheColourBackAndOkTellsTheWorkspace) {
    openPanel("default", true);
    const quint32 before = copy().preference->textColor;
    click(child("pref.txtColor"));
    ColorPickerDialog* dialog = ColorPickerDialog::current(page.get());
    ASSERT_NE(dialog, nullptr);
    // Runs the entry animation to its end, so that the card stands still where its rectangles are
    // clicked.
    time->advance(ColorPickerDialog::kEntryMs);
    // Each pick shows at once in the copy and the swatch.
    const auto pick = [&](const QRect& at, QRgb expected) {
        // Checked without settle(): the colour is written within the click, while the dialog is
        // still open.
        click(dialog, at.center());
        EXPECT_EQ(copy().preference->textColor, expected);
        EXPECT_EQ(child<PrefSwatch>("pref.txtColor")->drawnColor(), expected);
    };
    // A primary pick starts at shade 5. Shade 7 then keeps primary 3, and the next primary, 10,
    // goes back to shade 5 instead of keeping 7.
    pick(dialog->primaryRect(3), ColorPickerDialog::shade(3, 5));
    pick(dialog->shadeRect(7), ColorPickerDialog::shade(3, 7));
    pick(dialog->primaryRect(10), ColorPickerDialog::shade(10, 5));
    click(dialog, dialog->cancelRect().center());
    settle();
    EXPECT_EQ(ColorPickerDialog::current(page.get()), nullptr);
    // Cancel goes back to the colour from before the dialog, not to the pick before the last.
    EXPECT_EQ(copy().preference->textColor, before);
    EXPECT_EQ(child<PrefSwatch>("pref.txtColor")->drawnColor(), before);
    // The three picks were shown but never announced; the workspace hears of a colour only on OK.
    EXPECT_TRUE(take().empty());
    EXPECT_FALSE(Signer::instance().selection.changed);

    click(child("pref.txtColor"));
    dialog = ColorPickerDialog::current(page.get());
    ASSERT_NE(dialog, nullptr);
    time->advance(ColorPickerDialog::kEntryMs);
    click(dialog, dialog->primaryRect(5).center());
    click(dialog, dialog->okRect().center());
    settle();
    EXPECT_EQ(take(), Names{"PreferenceChangingState"});
    EXPECT_EQ(copy().preference->textColor, ColorPickerDialog::shade(5, 5));
    EXPECT_TRUE(Signer::instance().selection.changed);

    // The picture colour of a text-only layout does not open the dialog.
    copy().preference->layout = SignatureLayout::TEXT;
    // The layout was written directly into the copy, so the panel has to be told before the swatch
    // turns inert.
    panel().refresh();
    click(child("pref.imgColor"));
    EXPECT_EQ(ColorPickerDialog::current(page.get()), nullptr);
}

TEST_F(PrefPanelTest, TheColourDialogEntersFromAboveAndFadesIn) {
    openPanel("default", true);
    click(child("pref.imgColor"));
    ColorPickerDialog* dialog = ColorPickerDialog::current(page.get());
    ASSERT_NE(dialog, nullptr);
    // Virtual time has not moved since the click, so this is the very first frame: 200 pixels
    // above the resting place and fully transparent.
    EXPECT_DOUBLE_EQ(dialog->slideOffset(), -200);
    EXPECT_DOUBLE_EQ(dialog->opacity(), 0);
    time->advance(ColorPickerDialog::kEntryMs / 2);
    // Half way only some opacity is asked for, which leaves the shape of the animation curve open.
    EXPECT_GT(dialog->opacity(), 0);
    // One and a half durations have now passed, so the end values must be reached exactly and not
    // overshoot.
    time->advance(ColorPickerDialog::kEntryMs);
    EXPECT_DOUBLE_EQ(dialog->slideOffset(), 0);
    EXPECT_DOUBLE_EQ(dialog->opacity(), 1);
    EXPECT_GE(dialog->cardRect().width(), 300);
    EXPECT_LE(dialog->cardRect().width(), 320);
    EXPECT_GE(dialog->cardRect().height(), 460);
}

TEST_F(PrefPanelTest, Screenshots) {
    // Two languages by two themes, with three pictures each, make twelve files, named like
    // "list-it.png" or "color-en-dark.png".
    for (const char* lang : {"it", "en"}) {
        SCOPED_TRACE(lang);
        LocaleService::instance().changeNow(QLatin1String(lang) == QLatin1String("it") ? LanguageTypes::italiano
                                                                                       : LanguageTypes::english);
        for (bool dark : {false, true}) {
            // The guard has to be kept in a variable: it puts the light theme back when the round
            // ends, and unnamed it would do so at once.
            auto restore = theme(dark);
            const QString suffix = QLatin1String(lang) + (dark ? QStringLiteral("-dark") : QString());
            // Drops the page of the previous round so that openPanel() builds a new one in the
            // current language and theme.
            page.reset();
            openPanel("default");
            shoot(QStringLiteral("list-") + suffix);
            click(child("pref.edit"));
            settle();
            shoot(QStringLiteral("edit-") + suffix);
            click(child("pref.imgColor"));
            // Past the entry animation, so the picture shows the dialog at rest and opaque.
            time->advance(ColorPickerDialog::kEntryMs);
            ColorPickerDialog* dialog = ColorPickerDialog::current(page.get());
            ASSERT_NE(dialog, nullptr);
            dialog->pickShade(3);
            shoot(QStringLiteral("color-") + suffix);
            // Takes back the shade picked for the picture, so the working copy is unchanged again.
            dialog->close(false);
            settle();
            // The machine outlives the page, so the editor has to be left here or the next round
            // would not begin on the list.
            bloc->add(sharedEvent<OnPreferencesCancelEvent>());
            settle();
        }
    }
}

}  // namespace
