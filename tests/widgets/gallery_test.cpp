/*
 * Draws the widget kit into picture files, once per theme, and leaves the judging to whoever looks
 * at them: the tests hold no expectations of their own. SetUp fixes language and theme before
 * anything is built, because the page and its widgets read the current theme while they are made.
 * Three tests fill a page through a layout and end in save. The fourth places its widgets by hand
 * and moves a popup and an animation along with virtual time before taking its picture.
 */
#include "screenshot.h"
#include "test_output.h"
#include "theme_fixture.h"
#include "virtual_time.h"

#include "core/locale_service.h"
#include "theme/app_theme.h"
#include "theme/brand_color.h"
#include "theme/brand_image.h"
#include "theme/theme_roles.h"
#include "widgets/custom_popup_menu.h"
#include "widgets/my_button.h"
#include "widgets/my_card.h"
#include "widgets/my_container.h"
#include "widgets/my_dashed_divider.h"
#include "widgets/my_flex.h"
#include "widgets/my_icon.h"
#include "widgets/my_spacing.h"
#include "widgets/my_text.h"
#include "widgets/ui_mixin.h"
#include "widgets/web_overlay_animated.h"

#include <QEnterEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// Pictures of every control and text style, light and dark, for a person to hold against the
// kit's colours and metrics.
class GalleryTest : public ThemeTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        ThemeTest::SetUp();
        // The pictures show the texts a user reads, not their keys.
        LocaleService::instance().changeNow(LanguageTypes::italiano);
        // GetParam gives a C string; comparing it as text avoids comparing addresses. Whatever is
        // not "dark" counts as light.
        dark_ = QString::fromLatin1(GetParam()) == QLatin1String("dark");
        startWith(dark_ ? QStringLiteral(R"({"theme": "dark"})") : QString());
    }
    // The theme is part of the name so that the two runs do not overwrite each other: "text"
    // becomes kit-text-light.png and kit-text-dark.png.
    QString name(const char* what) const {
        return QStringLiteral("kit-%1-%2.png").arg(QLatin1String(what), dark_ ? "dark" : "light");
    }
    // Makes a page without a parent, so the test must see it deleted, through save or by its own
    // delete. The background is read once, here; a later theme change would not reach it.
    static QWidget* page(int width) {
        auto* w = new QWidget;
        w->setAutoFillBackground(true);
        QPalette p = w->palette();
        p.setColor(QPalette::Window, argb(AppTheme::theme().scaffoldBackground));
        w->setPalette(p);
        w->setFixedWidth(width);
        return w;
    }
    // Takes over the page: sizes it, stores its picture and deletes it with its children. The
    // caller's pointer is dead afterwards, so this must be the last call on the page.
    void save(QWidget* w, const char* what) const {
        // As tall as the content wants at the page's width, not cut to the screen.
        const int h = w->layout() ? w->layout()->totalHeightForWidth(w->width()) : -1;
        // h is -1 without a layout, and also not positive for a layout that cannot tell a height
        // from a width; the size hint stands in then.
        w->resize(w->width(), h > 0 ? h : w->sizeHint().height());
        keepScreenshot(*w, name(what));
        delete w;
    }
    bool dark_ = false;
};

MyText* caption(const QString& text) {
    MyText::Options o;
    o.type = MyTextType::labelMedium;
    o.muted = true;
    return new MyText(text, o);
}

TEST_P(GalleryTest, TextStyles) {
    QWidget* w = page(760);
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(MySpacing::all(16));
    // Walks the enum by number, which needs MyTextType to run from 0 without holes and to end in
    // labelSmall. A style added after it would stay out of the picture until this bound moves.
    for (int i = 0; i <= static_cast<int>(MyTextType::labelSmall); ++i) {
        const auto type = static_cast<MyTextType>(i);
        MyText::Options o;
        o.type = type;
        o.maxLines = 1;
        // mid(11) drops the eleven characters of "MyTextType.", so the line starts with the bare
        // style name.
        layout->addWidget(new MyText(toString(type).mid(11) + QStringLiteral(" Firma àèìòù 0123"), o));
    }
    MyText::Options muted;
    muted.type = MyTextType::bodyMedium;
    muted.muted = true;
    layout->addWidget(new MyText(QStringLiteral("bodyMedium muted (alpha 200)"), muted));
    MyText::Options xMuted;
    xMuted.style = MyTextStyle::bodySmall();
    layout->addWidget(new MyText(QStringLiteral("bodySmall extra-muted (alpha 160)"), xMuted));
    MyText::Options two;
    two.maxLines = 2;
    auto* cut = new MyText(QStringLiteral("Un testo lungo su due righe al massimo, tagliato con i puntini quando "
                                          "non entra nello spazio che gli resta a destra della colonna"),
                           two);
    // The page leaves 728 pixels between its margins (760 - 2 * 16). Narrowed to 300, the sentence
    // runs out of its two lines and has to be cut.
    cut->setFixedWidth(300);
    layout->addWidget(cut);
    save(w, "text");
}

TEST_P(GalleryTest, ButtonsCardsContainersAndDividers) {
    QWidget* w = page(760);
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(MySpacing::all(16));
    layout->setSpacing(12);
    const BrandColor& c = BrandColor::instance();

    layout->addWidget(
        caption(QStringLiteral("buttons: elevated (rest, hover, pressed, disabled), outlined (link; 0xFFE9E9E9, its "
                               "icon at alpha 40), text")));
    auto* buttons = new QHBoxLayout;
    auto label = [](const char* t, std::optional<QRgb> color) {
        MyText::Options o;
        o.type = MyTextType::labelLarge;
        o.color = color;
        return new MyText(QString::fromLatin1(t), o);
    };
    for (int state = 0; state < 4; ++state) {
        MyButtonOptions o;
        o.elevation = 4;
        o.backgroundColor = c.accent;
        // A MyButton without onPressed is disabled, so state 3 just leaves the handler out. An
        // empty lambda is enough to keep the others enabled.
        if (state < 3)
            o.onPressed = [] {};
        auto* b = new MyButton(label(state == 3 ? "Disabled" : "Conferma", c.surface), o);
        if (state == 1) {
            // The enter event goes straight to the button, without a mouse. sendEvent returns once
            // it is handled, so it can live on the stack.
            QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
            QApplication::sendEvent(b, &enter);
        }
        if (state == 2)
            b->setDown(true);
        buttons->addWidget(b);
    }
    MyButtonOptions outlined;
    outlined.buttonType = MyButtonType::outlined;
    outlined.borderColor = c.link;
    outlined.onPressed = [] {};
    // The sheet's page turns dark with the theme, which the login panel these stand for does not.
    const QRgb sheet = AppTheme::theme().scaffoldBackground;
    buttons->addWidget(
        new MyButton(label("Accedi", ThemeRoles::readable(c.link, ColorRole::primary, sheet)), outlined));
    MyButtonOptions grey = outlined;
    grey.borderColor = c.subtle;
    // The icon gets no colour of its own. An outlined button draws it in the border's colour at
    // alpha 40; kit_test.cpp checks this with 0xFFE9E9E9 turning into 0x28E9E9E9.
    buttons->addWidget(new MyButton(new MyIcon(BrandImage::instance().settings, 20), grey));
    MyButtonOptions text;
    text.buttonType = MyButtonType::text;
    text.onPressed = [] {};
    buttons->addWidget(
        new MyButton(label("Annulla", ThemeRoles::readable(c.primary, ColorRole::primary, sheet)), text));
    buttons->addStretch();
    layout->addLayout(buttons);

    layout->addWidget(caption(QStringLiteral("cards: default, bordered, circle, elevation 8; containers")));
    auto* cards = new QHBoxLayout;
    MyCardOptions plain;
    plain.width = 120;
    plain.height = 70;
    cards->addWidget(new MyCard(MyText::bodyMedium(QStringLiteral("Card")), plain));
    MyCardOptions bordered = plain;
    bordered.bordered = true;
    cards->addWidget(new MyCard(MyText::bodyMedium(QStringLiteral("Bordered")), bordered));
    MyCardOptions circle;
    circle.shape = MyBoxShape::circle;
    circle.width = 70;
    circle.height = 70;
    // 70 - 2 * 23 leaves 24, exactly the icon's size, so the icon sits in the middle.
    circle.paddingAll = 23;
    cards->addWidget(new MyCard(new MyIcon(BrandImage::instance().signature, 24, c.primary), circle));
    MyCardOptions high = plain;
    high.shadow = MyShadow(8);
    cards->addWidget(new MyCard(MyText::bodyMedium(QStringLiteral("Elevation 8")), high));
    MyContainerOptions box;
    box.bordered = true;
    box.width = 110;
    box.height = 70;
    box.onTap = [] {};
    cards->addWidget(new MyContainer(MyText::bodyMedium(QStringLiteral("Container"), {}), box));
    cards->addStretch();
    layout->addLayout(cards);

    layout->addWidget(caption(QStringLiteral("dashed divider (6 + 4), input border")));
    layout->addWidget(new MyDashedDivider(c.neutral));
    auto* input = new QWidget;
    input->setFixedSize(300, 40);
    layout->addWidget(input);
    struct Painted : QWidget {
        void paintEvent(QPaintEvent*) override {
            QPainter p(this);
            UIMixin::outlineInputBorder().paint(p, QRectF(rect()));
        }
    };
    auto* border = new Painted;
    border->setParent(input);
    // setFixedSize has already resized input, so its rect is 300 by 40 here. No layout manages the
    // child, so the geometry stays.
    border->setGeometry(input->rect());
    save(w, "controls");
}

TEST_P(GalleryTest, IconsAndPictures) {
    QWidget* w = page(760);
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(MySpacing::all(16));
    auto* grid = new QGridLayout;
    const auto icons = BrandImage::instance().allIcons();
    for (int i = 0; i < icons.size(); ++i)
        grid->addWidget(new MyIcon(*icons[i], 28, AppTheme::theme().colorScheme.onBackground), i / 15, i % 15);
    layout->addLayout(grid);
    auto* pictures = new QHBoxLayout;
    const BrandImage& b = BrandImage::instance();
    for (const auto& [path, width] : {std::pair{b.productLogo, 230},
                                      {b.companyLogo, int(b.companyWidth())},
                                      {b.flagItalian, 30},
                                      {b.flagEnglish, 30},
                                      {b.globeImage, 40},
                                      {b.settingsImage, 40},
                                      {b.appIcon, 32}}) {
        auto* picture = new QLabel;
        picture->setPixmap(AbstractImage::picture(path, width, 1));
        pictures->addWidget(picture);
    }
    pictures->addStretch();
    layout->addLayout(pictures);
    auto* more = new QHBoxLayout;
    for (const QString& path : {b.oauth2Logo, b.splashLogo}) {
        auto* picture = new QLabel;
        picture->setPixmap(AbstractImage::picture(path, int(AbstractImage::widthFromAssetName(path)), 1));
        more->addWidget(picture);
    }
    more->addStretch();
    layout->addLayout(more);
    save(w, "icons");
}

TEST_P(GalleryTest, GridPopupAndSwipeHint) {
    // Declared before the page, which is deleted at the end of the test, so the popup and the hint
    // are gone before the clock that drives them.
    VirtualTime time;
    QWidget* w = page(1000);
    w->setFixedHeight(420);
    QList<MyFlexItem> items;
    for (const char* span :
         {"xl-6 md-6 sm-6", "xl-6 md-6 sm-6", "xl-4 md-4 sm-4", "xl-4 md-4 sm-4", "xl-4 md-4 sm-4"}) {
        MyContainerOptions o;
        o.color = AppTheme::theme().cardColor;  // follows the theme, as the text on it does
        o.paddingAll = 8;
        // The span text is both the cell's label and the rule for its width. At 1000 pixels the
        // page is class md, so the cells fall into a row of 6 + 6 and one of 4 + 4 + 4.
        items.append({new MyContainer(MyText::bodySmall(QString::fromLatin1(span)), o), QString::fromLatin1(span)});
    }
    MyFlexOptions gap;
    gap.runSpacing = 12;
    auto* flex = new MyFlex(items, gap, w);
    flex->setGeometry(16, 16, 968, flex->heightForWidth(968));

    auto* face = new MyText(QStringLiteral("Menu ▾"), MyText::Options());
    CustomPopupMenuOptions o;
    o.menuBuilder = [](QWidget* parent) {
        // A container: its box is the whole widget, so the picture shows where the menu lies.
        MyContainerOptions box;
        box.bordered = true;
        box.padding = MySpacing::xy(16, 8);
        auto* column = new QWidget;
        auto* l = new QVBoxLayout(column);
        l->setContentsMargins(0, 0, 0, 0);
        for (const char* entry : {"Italiano", "English"})
            l->addWidget(MyText::bodyMedium(QString::fromLatin1(entry)));
        return new MyContainer(column, box, parent);
    };
    // Offsets count from the button's left and bottom edges: the menu aims at x 900, y 200 + 24 -
    // 5 = 219. It must end 8 pixels before the window's right edge, so a menu wider than 92 is
    // moved left.
    o.dx = 0;
    o.dy = -5;
    auto* popup = new CustomPopupMenu(face, o, w);
    popup->setGeometry(900, 200, 80, 24);

    auto* hint = new WebOverlayAnimated(w);
    hint->setGeometry(16, 340, 968, hint->heightForWidth(968));
    w->show();
    popup->openMenu();
    hint->refresh(true);
    // refresh only schedules the hint. 400 is past the 350 of its fade-in and well before it
    // leaves at 2200, so the picture has it fully shown.
    time.advance(400);
    keepScreenshot(*w, name("grid-popup-hint"));
    delete w;
}

INSTANTIATE_TEST_SUITE_P(Themes, GalleryTest, ::testing::Values("light", "dark"));

}  // namespace
