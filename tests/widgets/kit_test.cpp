/*
 * Checks the numbers and states behind the kit's controls: shadows, dashes, buttons, cards,
 * containers, borders and spacing. Parts that need no theme are plain tests, while those that read
 * AppTheme use KitTest, which starts the theme first. Button states are forced with setDown,
 * setOnPressed and sent events, then read back through the current... getters. Where a value
 * cannot be asked for, such as how a shadow falls, the test paints into an image and compares
 * alpha at chosen pixels.
 */
#include "theme_fixture.h"

#include "theme/app_theme.h"
#include "theme/brand_color.h"
#include "theme/brand_image.h"
#include "widgets/my_button.h"
#include "widgets/my_card.h"
#include "widgets/my_container.h"
#include "widgets/my_dashed_divider.h"
#include "widgets/my_icon.h"
#include "widgets/my_spacing.h"
#include "widgets/my_text.h"
#include "widgets/ui_mixin.h"

#include <QEnterEvent>
#include <QImage>
#include <QPainter>
#include <QTest>

namespace {

class KitTest : public ThemeTest {
protected:
    void SetUp() override {
        ThemeTest::SetUp();
        startWith(std::nullopt);
    }
};

// Delivers the enter or leave event directly, so the result does not depend on where the real
// pointer is.
void hover(QWidget* w, bool on) {
    if (on) {
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QApplication::sendEvent(w, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(w, &leave);
    }
}

TEST(MyShadow, OffsetsSpreadAndBlurFollowTheElevation) {
    struct Case {
        MyShadowPosition position;
        QPointF offset;
    };
    // At elevation 4 the spread is 0.5 and the blur 8, whatever the position. The two side
    // positions also move down by a fixed 1.
    const double e = 4;
    const Case cases[] = {
        {MyShadowPosition::topLeft, {-e, -e}},   {MyShadowPosition::top, {0, -e}},
        {MyShadowPosition::topRight, {e, -e}},   {MyShadowPosition::centerLeft, {-e, 1}},
        {MyShadowPosition::center, {0, 0}},      {MyShadowPosition::centerRight, {e, 1}},
        {MyShadowPosition::bottomLeft, {-e, e}}, {MyShadowPosition::bottom, {0, e}},
        {MyShadowPosition::bottomRight, {e, e}},
    };
    for (const Case& c : cases) {
        const MyShadow s(e, c.position);
        EXPECT_EQ(s.offset, c.offset) << toString(c.position).toStdString();
        EXPECT_EQ(s.spreadRadius, 0.5);
        EXPECT_EQ(s.blurRadius, 8);
        EXPECT_EQ(s.alpha, 25);
    }
    // centerRight is the telling case: its fixed step of 1 downwards must vanish too when there is
    // no elevation.
    const MyShadow flat(0, MyShadowPosition::centerRight);
    EXPECT_EQ(flat.offset, QPointF(0, 0));
    EXPECT_EQ(flat.spreadRadius, 0);
    EXPECT_EQ(flat.blurRadius, 0);
    EXPECT_EQ(MyShadow().elevation, 3);
    EXPECT_EQ(MyShadow().position, MyShadowPosition::bottom);
}

TEST(ShadowPainter, TheShadowFallsBelowTheBoxAndFadesOut) {
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // The box covers y 20 to 60. Pixels 64 and 16 are compared below because they lie equally far,
    // 4, outside the bottom and top edges, so only the downward shift can make them differ.
    ShadowPainter::paint(painter, QRectF(20, 20, 60, 40), 4, false, MyShadow(6), Qt::black);
    painter.end();
    // Moved down by the elevation: more shadow below the box than above it.
    EXPECT_GT(qAlpha(image.pixel(50, 64)), qAlpha(image.pixel(50, 16)));
    EXPECT_GT(qAlpha(image.pixel(50, 40)), 200);
    EXPECT_EQ(qAlpha(image.pixel(2, 2)), 0);
    // Blurred: the edge is a ramp, not a step.
    const int edge = qAlpha(image.pixel(50, 68));
    EXPECT_GT(edge, 0);
    EXPECT_LT(edge, qAlpha(image.pixel(50, 60)));
}

TEST(MyDashedDivider, DashCountIsTheWidthOverTen) {
    MyDashedDivider divider(0xFF313A46);
    for (auto [width, count] : {std::pair{95, 9}, {9, 0}, {10, 1}, {100, 10}, {0, 0}})
        EXPECT_EQ(divider.dashCount(width), count) << width;
    // Spread with equal gaps, the last dash ending at the right edge.
    const QList<double> at = divider.dashPositions(95);
    // Nine dashes of 6 take 54 of the 95 pixels; the other 41 make eight gaps of 5.125. The last
    // dash starts at 8 * 11.125 = 89 and ends at 95.
    ASSERT_EQ(at.size(), 9);
    EXPECT_EQ(at.first(), 0);
    EXPECT_DOUBLE_EQ(at.last() + 6, 95);
    EXPECT_DOUBLE_EQ(at[1] - at[0], at[8] - at[7]);
}

TEST_F(KitTest, ElevatedButtonRisesOnHoverAndPressAndFadesWhenDisabled) {
    MyButtonOptions o;
    o.elevation = 4;
    o.backgroundColor = 0xFF1E8B3C;
    o.onPressed = [] {};
    MyButton button(new QWidget, o);
    EXPECT_EQ(button.currentElevation(), 4);
    hover(&button, true);
    EXPECT_EQ(button.currentElevation(), 6);
    // The pointer is still over the button: pressed takes precedence over hovered, so the
    // elevation is 4 + 4 and not 4 + 2.
    button.setDown(true);
    EXPECT_EQ(button.currentElevation(), 8);
    EXPECT_EQ(button.currentOverlay(), colorAlpha(AppTheme::theme().colorScheme.onPrimary, 36));
    button.setDown(false);
    hover(&button, false);
    EXPECT_EQ(button.currentBackground(), 0xFF1E8B3Cu);

    button.setOnPressed(nullptr);
    EXPECT_FALSE(button.isEnabled());
    EXPECT_EQ(button.currentElevation(), 0);
    // The fill keeps its red, green and blue; its alpha drops from 0xFF to 0x64, which is 100.
    EXPECT_EQ(button.currentBackground(), 0x641E8B3Cu);

    // Without a background the scheme's primary; clicks run onPressed.
    int pressed = 0;
    // The counter is captured by reference and declared before the button, so it outlives the
    // handler.
    MyButtonOptions plain;
    plain.onPressed = [&] { ++pressed; };
    MyButton primary(new QWidget, plain);
    EXPECT_EQ(primary.currentBackground(), AppTheme::theme().colorScheme.primary);
    primary.resize(80, 30);
    QTest::mouseClick(&primary, Qt::LeftButton, {}, QPoint(40, 15));
    EXPECT_EQ(pressed, 1);
}

// A disabled filled button fades its fill: a white label that no longer reads on it takes the
// light ink until the button is enabled again; a label that still reads keeps its colour.
TEST_F(KitTest, DisabledFilledButtonKeepsItsLabelReadable) {
    const QRgb white = 0xFFFFFFFF, ink = AppTheme::lightTheme().colorScheme.onSurface;
    const auto label = [](QRgb color) {
        MyText::Options t;
        t.color = color;
        return new MyText(QStringLiteral("Reset"), t);
    };
    // No onPressed is set, so the buttons made from these options are disabled from the start.
    MyButtonOptions o;
    o.backgroundColor = 0xFF235789;
    // The pointer is kept after the button takes the label, because the test watches the same
    // MyText change colour and change back.
    auto* text = label(white);
    MyButton button(text, o);
    EXPECT_FALSE(button.isEnabled());
    EXPECT_EQ(text->style().color, ink);
    button.setOnPressed([] {});
    EXPECT_EQ(text->style().color, white);
    button.setOnPressed(nullptr);
    EXPECT_EQ(text->style().color, ink);

    // Dark ink still reads on the faded fill over a light card, so it must not be replaced.
    auto* dark = label(0xFF191C1E);
    MyButton grey(dark, o);
    EXPECT_EQ(dark->style().color, 0xFF191C1Eu);

    // The shared style is dropped before starting again, so that the dark settings are taken up
    // within the same test. Widgets made from here on see the dark theme.
    AppStyle::resetInstance();
    startWith(QStringLiteral(R"({"theme": "dark"})"));
    auto* onDark = label(white);
    MyButton faded(onDark, o);
    EXPECT_EQ(onDark->style().color, white) << "the faded fill stays dark on the dark card";
}

TEST_F(KitTest, OutlinedAndTextButtonsOverlayThePrimaryAtAlpha40) {
    MyButtonOptions o;
    o.buttonType = MyButtonType::outlined;
    o.borderColor = 0xFFE9E9E9;
    o.onPressed = [] {};
    auto* icon = new MyIcon(BrandImage::instance().settings, 20);
    MyButton outlined(icon, o);
    const QRgb p = AppTheme::theme().colorScheme.primary;
    EXPECT_EQ(outlined.currentElevation(), 0);
    EXPECT_EQ(outlined.currentBackground(), std::nullopt);
    EXPECT_EQ(outlined.currentOverlay(), std::nullopt);
    outlined.setDown(true);
    EXPECT_EQ(outlined.currentOverlay(), colorAlpha(p, 40));
    // 0x28 is 40, the same alpha as the overlay, but the colour is the border's and not the
    // primary.
    EXPECT_EQ(icon->drawnColor(), 0x28E9E9E9u);

    MyButtonOptions t;
    t.buttonType = MyButtonType::text;
    // A splash colour replaces the primary overlay and keeps its own alpha.
    t.splashColor = 0x33FF0000;
    t.onPressed = [] {};
    MyButton text(new QWidget, t);
    text.setDown(true);
    EXPECT_EQ(text.currentOverlay(), 0x33FF0000u);
    EXPECT_EQ(text.currentBackground(), std::nullopt);
}

TEST_F(KitTest, CardAndContainerDefaults) {
    MyCardOptions circle;
    circle.shape = MyBoxShape::circle;
    circle.width = 40;
    circle.height = 40;
    MyCard round(nullptr, circle);
    // The card is neither shown nor in a layout, so it gets its size by hand before grab draws it.
    round.resize(round.sizeHint().expandedTo(round.minimumSize()));
    EXPECT_EQ(round.color(), AppTheme::theme().cardColor);
    EXPECT_EQ(round.shadow().paintColor(), argb(colorAlpha(AppTheme::theme().shadowColor, 25)));
    const QImage picture = round.grab().toImage();
    const QRectF box = round.boxRect();
    // The shadow is drawn below the circle, not in the corner of its square.
    EXPECT_GT(qAlpha(picture.pixel(int(box.center().x()), int(box.bottom()) + 2)), 0);
    // This pixel is about 27 from the centre of a circle with radius 20, so a square shadow would
    // show up here.
    EXPECT_EQ(qAlpha(picture.pixel(int(box.left()) + 1, int(box.top()) + 1)), 0);

    MyCardOptions bordered;
    bordered.bordered = true;
    MyCard card(new QWidget, bordered);
    // An ASSERT, because the next lines dereference the optional border.
    ASSERT_TRUE(card.border());
    EXPECT_EQ(card.border()->color, AppTheme::theme().dividerColor);
    EXPECT_EQ(card.border()->width, 1);
    EXPECT_EQ(card.radius(), 4);
    EXPECT_EQ(MyCard(new QWidget).border(), std::nullopt);

    int taps = 0;
    MyContainerOptions tappable;
    tappable.onTap = [&] { ++taps; };
    tappable.margin = MySpacing::all(5);
    tappable.color = 0xFFE1E3E5;
    MyContainer container(new QWidget, tappable);
    container.resize(100, 50);
    // The margin of 5 comes off every side: 100 - 10 by 50 - 10. Taps count inside this box, so
    // the click at (2, 2) is ignored.
    EXPECT_EQ(container.boxRect(), QRectF(5, 5, 90, 40));
    QTest::mouseClick(&container, Qt::LeftButton, {}, QPoint(50, 25));
    QTest::mouseClick(&container, Qt::LeftButton, {}, QPoint(2, 2));  // in the margin
    EXPECT_EQ(taps, 1);
}

TEST_F(KitTest, InputBorderDensityAndRoute) {
    const InputBorder border = UIMixin::outlineInputBorder();
    EXPECT_EQ(border.radius, 4);
    EXPECT_EQ(border.color, colorAlpha(AppTheme::theme().colorScheme.onBackground, 80));
    EXPECT_EQ(UIMixin::getCompactDensity().horizontal, -4);
    EXPECT_EQ(UIMixin::getCompactDensity().vertical, -4);
    EXPECT_EQ(CustomPageRoute::transitionDuration, 0);
    EXPECT_EQ(MySpacing::xy(3, 7), QMargins(3, 7, 3, 7));
    EXPECT_EQ(MySpacing::horizontal(), QMargins(10, 0, 10, 0));
}

}  // namespace
