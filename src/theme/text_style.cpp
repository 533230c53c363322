/*
 * Builds text styles from a fixed type scale, adjustable tables and the current theme. A request
 * goes through resolve(), which fills its gaps from scale and tables, then getStyle(), which adds
 * family, colour and mapped weight; TextStyle::font() turns the result into a QFont. The tables
 * are shared by all callers and start without weights and spacings, so resetFontStyles() has to
 * run before those take effect; until then resolve() uses its own fallbacks.
 */
#include "theme/text_style.h"

#include "theme/app_theme.h"
#include "theme/brand_color.h"
#include "theme/fonts.h"

#include <array>
#include <map>

namespace {

constexpr int kTypes = 15;

struct Row {
    double size;
    int weight;
    double spacing;
};
// Rows are picked by the numeric value of MyTextType, unchecked, so they must stay in the enum's
// order, like the names in toString().
constexpr std::array<Row, kTypes> kScale{{
    {57, 500, -0.25},
    {45, 500, 0},
    {36, 500, 0},
    {32, 500, -0.2},
    {28, 500, -0.15},
    {26, 500, 0},
    {22, 500, 0},
    {16, 500, 0.1},
    {14, 500, 0.1},
    {16, 500, 0.5},
    {14, 500, 0.25},
    {12, 500, 0.4},
    {14, 600, 0.1},
    {12, 600, 0.5},
    {11, 600, 0.5},
}};

struct Tables {
    QString family = QString::fromLatin1(Fonts::kIbmPlexSans);
    std::map<MyTextType, int> weights;
    std::map<MyTextType, double> spacings;
    std::map<int, int> weightMap;
};

Tables& tables() {
    static Tables t;
    return t;
}

int index(MyTextType type) { return static_cast<int>(type); }

}  // namespace

QString toString(MyTextType type) {
    static const char* const names[kTypes] = {"displayLarge",   "displayMedium", "displaySmall", "headlineLarge",
                                              "headlineMedium", "headlineSmall", "titleLarge",   "titleMedium",
                                              "titleSmall",     "bodyLarge",     "bodyMedium",   "bodySmall",
                                              "labelLarge",     "labelMedium",   "labelSmall"};
    return QStringLiteral("MyTextType.") + QLatin1String(names[index(type)]);
}

QFont TextStyle::font() const {
    // No weight means normal, 400. It is settled first because the family lookup depends on it.
    const int weight = fontWeight.value_or(QFont::Normal);
    QFont f(Fonts::faceFamily(family, weight));
    f.setPixelSize(qMax(1, qRound(size)));
    f.setWeight(static_cast<QFont::Weight>(weight));
    f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    f.setWordSpacing(wordSpacing);
    return f;
}

// Puts the family back too, so changeFontFamily() has to come after this call to last.
void MyTextStyle::resetFontStyles() {
    Tables& t = tables();
    t.family = QString::fromLatin1(Fonts::kIbmPlexSans);
    t.weights.clear();
    t.spacings.clear();
    for (int i = 0; i < kTypes; ++i) {
        t.weights[static_cast<MyTextType>(i)] = kScale[i].weight;
        t.spacings[static_cast<MyTextType>(i)] = kScale[i].spacing;
    }
    // Each application weight from 400 up asks the font for one step lighter.
    t.weightMap = {{100, 100}, {200, 200}, {300, 300}, {400, 300}, {500, 400},
                   {600, 500}, {700, 600}, {800, 700}, {900, 800}};
}

// Unlike resetFontStyles() this leaves the tables empty: default weights, spacings and mapped
// weights then have no value.
void MyTextStyle::resetInstance() { tables() = Tables(); }

void MyTextStyle::changeFontFamily(const QString& family) { tables().family = family; }

QString MyTextStyle::fontFamily() { return tables().family; }

double MyTextStyle::defaultSize(MyTextType type) { return kScale[index(type)].size; }

std::optional<int> MyTextStyle::defaultWeight(MyTextType type) {
    const auto& w = tables().weights;
    const auto it = w.find(type);
    return it == w.end() ? std::nullopt : std::optional<int>(it->second);
}

std::optional<double> MyTextStyle::defaultLetterSpacing(MyTextType type) {
    const auto& s = tables().spacings;
    const auto it = s.find(type);
    return it == s.end() ? std::nullopt : std::optional<double>(it->second);
}

// A weight missing from the map, such as 450, gives no value, and TextStyle::font() then falls
// back to 400.
std::optional<int> MyTextStyle::fontWeightFor(int weight) {
    const auto& m = tables().weightMap;
    const auto it = m.find(weight);
    return it == m.end() ? std::nullopt : std::optional<int>(it->second);
}

TextStyle MyTextStyle::getStyle(std::optional<QRgb> color, std::optional<double> fontSize,
                                std::optional<int> fontWeight, std::optional<double> letterSpacing, bool muted,
                                bool xMuted, const TextStyle* base, double wordSpacing) {
    TextStyle style;
    style.family = fontFamily();
    // Of base only the size is used, and only when no fontSize is given.
    style.size = fontSize ? *fontSize : base ? base->size : 40;
    // The theme's colour is copied here, so a finished style does not follow a later theme change.
    QRgb c = color.value_or(AppTheme::theme().colorScheme.onBackground);
    // xMuted wins over muted, and either one replaces the colour's own alpha instead of scaling
    // it.
    if (xMuted)
        c = colorAlpha(c, kExtraMutedAlpha);
    else if (muted)
        c = colorAlpha(c, kMutedAlpha);
    style.color = c;
    style.fontWeight = fontWeight ? fontWeightFor(*fontWeight) : std::nullopt;
    style.letterSpacing = letterSpacing.value_or(0);
    style.wordSpacing = wordSpacing;
    return style;
}

TextStyle MyTextStyle::resolve(const TextRequest& r) {
    // A ready style is returned as it is; the request's other fields are ignored.
    if (r.style)
        return *r.style;
    const int weight = r.fontWeight ? *r.fontWeight : defaultWeight(r.type).value_or(500);
    // With empty tables a request without its own spacing gets 0.15; once they are filled,
    // bodyMedium gets 0.25.
    const double spacing = r.letterSpacing ? *r.letterSpacing : defaultLetterSpacing(r.type).value_or(0.15);
    const double size = r.fontSize ? *r.fontSize : defaultSize(r.type);
    TextStyle style = getStyle(r.color, size, weight, spacing, r.muted);
    // Undoes the mapping for an explicit weight: 700 stays 700 here, where getStyle() had made it
    // 600.
    if (r.trueWeight && r.fontWeight)
        style.fontWeight = *r.fontWeight;
    return style;
}

TextStyle MyTextStyle::bodyMedium(std::optional<QRgb> color, std::optional<double> fontSize, bool xMuted) {
    TextRequest r;
    r.color = color;
    r.fontSize = fontSize;
    TextStyle s = resolve(r);
    if (xMuted)
        s.color = colorAlpha(s.color, kExtraMutedAlpha);
    return s;
}

TextStyle MyTextStyle::bodySmall() {
    TextRequest r;
    r.type = MyTextType::bodySmall;
    TextStyle s = resolve(r);
    s.color = colorAlpha(s.color, kExtraMutedAlpha);
    return s;
}

TextStyle MyTextStyle::fontStyle(QRgb color, double size, int fontWeight, double letterSpacing) {
    // No weight is passed, so the map is bypassed and the given one is set unchanged: 600 stays
    // 600.
    TextStyle s = getStyle(color, size, std::nullopt, letterSpacing);
    s.fontWeight = fontWeight;
    return s;
}

QFont MyTextStyle::font(MyTextType type) {
    TextRequest r;
    r.type = type;
    return resolve(r).font();
}
