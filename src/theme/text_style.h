#pragma once

#include <QColor>
#include <QFont>
#include <QRgb>
#include <QString>

#include <optional>

enum class MyTextType {
    displayLarge,
    displayMedium,
    displaySmall,
    headlineLarge,
    headlineMedium,
    headlineSmall,
    titleLarge,
    titleMedium,
    titleSmall,
    bodyLarge,
    bodyMedium,
    bodySmall,
    labelLarge,
    labelMedium,
    labelSmall,
};

// "MyTextType.<name>"
QString toString(MyTextType type);

// A resolved text style: everything needed to draw one text.
struct TextStyle {
    QString family;
    double size = 14;
    std::optional<int> fontWeight;  // the weight asked of the font; none gives its regular face
    double letterSpacing = 0;
    double wordSpacing = 0;
    QRgb color = 0xFF000000;

    QFont font() const;
    QColor qcolor() const { return QColor::fromRgba(color); }
    bool operator==(const TextStyle&) const = default;
};

// What a text asks for; anything left out comes from the type's row of the tables.
struct TextRequest {
    MyTextType type = MyTextType::bodyMedium;
    std::optional<QRgb> color;
    std::optional<double> fontSize;
    std::optional<int> fontWeight;  // the application's 100-900 number, mapped to the font's
    std::optional<double> letterSpacing;
    bool muted = false;
    std::optional<TextStyle> style;  // replaces everything above when given
    // fontWeight is the font's own weight, asked as it stands: for the texts of screens that
    // take a text type's size and spacing but not the type scale's weight numbers.
    bool trueWeight = false;
};

// The type scale and the font family every text is drawn in. The tables are empty (sizes
// aside) and the family is IBM Plex Sans until start-up resets them and picks Poppins.
class MyTextStyle {
public:
    // Sizes, weights, spacings and the weight map of the type scale; the family IBM Plex Sans.
    static void resetFontStyles();
    // Tests: the tables as before start-up.
    static void resetInstance();
    static void changeFontFamily(const QString& family);
    static QString fontFamily();

    // A text's style: the caller's style as given, else the type's row with the caller's values.
    static TextStyle resolve(const TextRequest& request);
    static TextStyle getStyle(std::optional<QRgb> color, std::optional<double> fontSize, std::optional<int> fontWeight,
                              std::optional<double> letterSpacing, bool muted = false, bool xMuted = false,
                              const TextStyle* base = nullptr, double wordSpacing = 0);
    static TextStyle bodyMedium(std::optional<QRgb> color = {}, std::optional<double> fontSize = {},
                                bool xMuted = false);
    static TextStyle bodySmall();
    // A style outside the type scale, whose weight is asked of the font as it stands.
    static TextStyle fontStyle(QRgb color, double size, int fontWeight, double letterSpacing = 0);
    // The font of a type with nothing overridden.
    static QFont font(MyTextType type);

    static double defaultSize(MyTextType type);
    static std::optional<int> defaultWeight(MyTextType type);
    static std::optional<double> defaultLetterSpacing(MyTextType type);
    // The font weight an application weight asks for; none for numbers outside the map.
    static std::optional<int> fontWeightFor(int weight);
    // Alphas that muted and extra-muted texts get.
    static constexpr int kMutedAlpha = 200;
    static constexpr int kExtraMutedAlpha = 160;
};
