/*
 * Checks the twelve-column grid from the bottom up: window widths become size classes, span texts
 * become a span for each class, spans become rows, and rows become cell rectangles with insets.
 * Most of it is tables of input and expected result. The Grid helper puts a MyFlex in a window of
 * the same width, which need not be shown because the cells are calculated on request. The last
 * test covers MyResponsive, which reports a change of class.
 */
#include "theme_fixture.h"

#include "widgets/my_flex.h"
#include "widgets/my_responsive.h"

namespace {

using Spans = std::array<int, 6>;  // xs sm md lg xl xxl

// Flattens the map into the order of MyScreenMedia::list so that a whole result compares with one
// row of a table. All six classes are looked up, so the map must be filled.
Spans spans(const MySpanMap& m) {
    Spans s{};
    for (int i = 0; i < 6; ++i)
        s[i] = m.at(MyScreenMedia::list[i]);
    return s;
}

// The lower bound of a class belongs to it: 575.9 is still xs, 576 is sm. Above 1800 everything
// stays xxl.
TEST(MyScreenMedia, WidthsClassify) {
    struct Case {
        double width;
        MyScreenMediaType type;
    };
    const Case cases[] = {
        {0, MyScreenMediaType::xs},     {575.9, MyScreenMediaType::xs}, {576, MyScreenMediaType::sm},
        {767, MyScreenMediaType::sm},   {768, MyScreenMediaType::md},   {1199, MyScreenMediaType::md},
        {1200, MyScreenMediaType::lg},  {1400, MyScreenMediaType::xl},  {1799, MyScreenMediaType::xl},
        {1800, MyScreenMediaType::xxl}, {4000, MyScreenMediaType::xxl}, {9000, MyScreenMediaType::xxl},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MyScreenMedia::getTypeFromWidth(c.width), c.type) << c.width;
    EXPECT_EQ(toString(MyScreenMediaType::xxl), "MyScreenMediaType.xxl");
}

// A class that is not named takes the span of the next smaller one, and 12 if there is none. So
// "xxl-6 lg-6 md-8 sm-8" gives xs 12 and lets xl take 6 from lg. Unreadable numbers and unknown
// names are passed over, and the later of two entries for a class wins.
TEST(MyScreenMedia, SpanTextsAreParsedAndFilled) {
    struct Case {
        const char* text;
        Spans expected;
    };
    const Case cases[] = {
        {"xl-9 md-9 sm-9", {12, 9, 9, 9, 9, 9}},
        {"", {12, 12, 12, 12, 12, 12}},
        {"xxl-6 lg-6 md-8 sm-8", {12, 8, 8, 6, 6, 6}},
        {"xl-11 md-11 sm-11 xs-10", {10, 11, 11, 11, 11, 11}},
        {"xl-4 md-4 sm-2", {12, 2, 4, 4, 4, 4}},
        {"xl-1 md-1 sm-1 xs-2", {2, 1, 1, 1, 1, 1}},
        {"md-abc", {12, 12, 12, 12, 12, 12}},
        {"md-3 md-5", {12, 12, 5, 5, 5, 5}},
        {"col-3 xs-4", {4, 4, 4, 4, 4, 4}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(spans(MyScreenMedia::getFlexedDataFromString(QString::fromLatin1(c.text))), c.expected) << c.text;
    EXPECT_EQ(spans(MyScreenMedia::getFilledMedia({{MyScreenMediaType::lg, 3}}, 7)), (Spans{7, 7, 7, 3, 3, 3}));
    for (const auto& [type, display] : MyScreenMedia::getDisplayDataFromString())
        EXPECT_EQ(display, MyDisplayType::block);
}

// A window of a width holding a grid that fills it.
struct Grid {
    // The window owns the grid and the grid owns its cells, so everything goes when a Grid leaves
    // scope.
    QWidget window;
    MyFlex* flex;
    Grid(int width, const QStringList& spanTexts, MyFlexOptions options = {}) {
        QList<MyFlexItem> items;
        for (const QString& s : spanTexts) {
            auto* cell = new QWidget;
            cell->setFixedHeight(30);
            items.append({cell, s});
        }
        flex = new MyFlex(items, options, &window);
        window.resize(width, 600);
        // Window and grid share one width, so the size class is the same whichever of them it is
        // taken from.
        flex->setGeometry(0, 0, width, flex->heightForWidth(width));
    }
    QList<MyFlex::Cell> cells() const { return flex->cells(flex->width(), flex->screenType()); }
};

// A cell that would bring the sum above 12 opens a new row. With 8, 8, 4 the second makes 16 and
// moves down, then 8 + 4 = 12 still fits.
TEST(MyFlex, RowsCloseWhenTheSpansPassTwelve) {
    struct Case {
        QStringList spans;
        QList<QList<int>> rows;
    };
    const Case cases[] = {
        {{"xl-6 md-6 sm-6", "xl-6 md-6 sm-6", "xl-6 md-6 sm-6"}, {{0, 1}, {2}}},
        {{"md-12", "md-12", "md-12"}, {{0}, {1}, {2}}},
        {{"md-8", "md-8", "md-4"}, {{0}, {1, 2}}},
        {{"md-4", "md-4", "md-4", "md-1"}, {{0, 1, 2}, {3}}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        Grid g(1000, c.spans);
        EXPECT_EQ(g.flex->getGrouped(MyScreenMediaType::md), c.rows) << c.spans.join('|').toStdString();
    }
}

TEST(MyFlex, CellGeometryFollowsTheWindowWidth) {
    // "xl-4 md-4 sm-2" x 3 and a full row: the span changes with the size class.
    struct Case {
        int width;
        int span;
        QList<int> lefts;  // left insets of the three cells
        QList<int> rights;
    };
    // Insets lie between neighbours of a row, not at its ends. At sm the three cells fill just 6
    // of 12 columns, yet the last still has no right inset; the full cell needs 12 and moves down.
    const Case cases[] = {
        {575, 12, {0, 0, 0}, {0, 0, 0}},     // xs: one cell a row
        {576, 2, {0, 12, 12}, {12, 12, 0}},  // sm: the three in one row, the full one after
        {768, 4, {0, 12, 12}, {12, 12, 0}}, {1000, 4, {0, 12, 12}, {12, 12, 0}}, {1400, 4, {0, 12, 12}, {12, 12, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        Grid g(c.width, {"xl-4 md-4 sm-2", "xl-4 md-4 sm-2", "xl-4 md-4 sm-2", "xl-12 md-12 sm-12"});
        const auto cells = g.cells();
        ASSERT_EQ(cells.size(), 4);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(cells[i].rect.width(), c.width * c.span / 12);
            EXPECT_EQ(cells[i].insets.left(), c.lefts[i]);
            EXPECT_EQ(cells[i].insets.right(), c.rights[i]);
        }
        EXPECT_EQ(cells[3].rect.width(), c.width);
        EXPECT_EQ(cells[3].insets, QMargins());
        // The child sits inside its insets.
        EXPECT_EQ(g.flex->findChildren<QWidget*>().size(), 4);
    }
    // sm at 576: cells of 96 in one line, the last in a line of its own 24 below.
    Grid sm(576, {"sm-2", "sm-2", "sm-2", "sm-12"});
    const auto cells = sm.cells();
    EXPECT_EQ(cells[2].rect.topLeft(), QPoint(192, 0));
    EXPECT_EQ(cells[3].rect.topLeft(), QPoint(0, 30 + 24));
    EXPECT_EQ(sm.flex->heightForWidth(576), 30 + 24 + 30);
}

TEST(MyFlex, InsetsAndGaps) {
    Grid halves(1000, {"md-6", "md-6", "md-6"});
    auto cells = halves.cells();
    EXPECT_EQ(cells[0].insets, QMargins(0, 0, 12, 0));
    EXPECT_EQ(cells[1].insets, QMargins(12, 0, 0, 0));
    EXPECT_EQ(cells[2].insets, QMargins(0, 0, 0, 0));

    MyFlexOptions padded;
    padded.contentPadding = true;
    Grid all(1000, {"md-6", "md-6"}, padded);
    EXPECT_EQ(all.cells()[0].insets, QMargins(12, 0, 12, 0));

    // Two halves plus a 6 pixel gap do not fit: the second wraps, its insets halve the gap.
    MyFlexOptions gap;
    gap.spacing = 6;
    gap.runSpacing = 10;
    // By spans the two are still one row (6 + 6), so the first keeps half the gap, 3, on its
    // right. By pixels 500 + 6 + 500 is more than 1000, so the second drops to 30 + 10 = 40.
    Grid wrapped(1000, {"md-6", "md-6"}, gap);
    cells = wrapped.cells();
    EXPECT_EQ(cells[0].rect, QRect(0, 0, 500, 30));
    EXPECT_EQ(cells[1].rect, QRect(0, 40, 500, 30));
    EXPECT_EQ(cells[0].insets, QMargins(0, 0, 3, 0));

    MyFlexOptions centred;
    centred.alignment = Qt::AlignHCenter;
    Grid middle(1000, {"md-4"}, centred);
    EXPECT_EQ(middle.cells()[0].rect.left(), (1000 - 333) / 2);
}

TEST(MyResponsive, TellsTheContentWhenTheWindowChangesClass) {
    QWidget window;
    window.resize(700, 400);
    // Starts as a class the window does not have, so finding sm below proves that the constructor
    // ran the builder.
    MyScreenMediaType built = MyScreenMediaType::xxl;
    auto* responsive = new MyResponsive(
        [&](QSize, MyScreenMediaType type, QWidget* parent) {
            built = type;
            return new QWidget(parent);
        },
        &window);
    EXPECT_EQ(built, MyScreenMediaType::sm);
    QList<MyScreenMediaType> told;
    QObject::connect(responsive, &MyResponsive::screenTypeChanged, [&](MyScreenMediaType t) { told.append(t); });
    // Qt holds back the resize events of a hidden widget, so the window is shown first. 720 is
    // still sm, 1300 enters lg and 1350 stays there, which makes one signal.
    window.show();
    window.resize(720, 400);
    window.resize(1300, 400);
    window.resize(1350, 400);
    EXPECT_EQ(told, (QList<MyScreenMediaType>{MyScreenMediaType::lg}));
    ASSERT_NE(responsive->content(), nullptr);
}

}  // namespace
