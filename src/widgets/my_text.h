#pragma once

#include "theme/text_style.h"

#include <QWidget>

// What a text asks for (see TextRequest) and how it is laid out.
struct MyTextOptions {
    MyTextType type = MyTextType::bodyMedium;
    std::optional<QRgb> color;
    std::optional<double> fontSize;
    std::optional<int> fontWeight;
    std::optional<double> letterSpacing;
    bool muted = false;
    std::optional<TextStyle> style;
    bool trueWeight = false;  // fontWeight is the font's own weight (see TextRequest)
    Qt::Alignment textAlign = Qt::AlignLeft;
    int maxLines = 0;  // 0: no limit
    bool ellipsis = true;
    bool softWrap = true;
    bool fade = false;                 // a line too long fades out at its end instead of an ellipsis
    std::optional<double> lineHeight;  // line box as a multiple of the font size; none: the font's

    TextRequest request() const { return {type, color, fontSize, fontWeight, letterSpacing, muted, style, trueWeight}; }
};

// The one text control of the screens: a text in a style of the type scale, wrapped and cut
// with an ellipsis at maxLines. The text is always plain, never markup.
class MyText : public QWidget {
    Q_OBJECT
public:
    using Options = MyTextOptions;

    MyText(const QString& text, Options options, QWidget* parent = nullptr);

    static MyText* labelLarge(const QString& text, Options o = {}, QWidget* parent = nullptr);
    static MyText* labelMedium(const QString& text, Options o = {}, QWidget* parent = nullptr);
    static MyText* labelSmall(const QString& text, Options o = {}, QWidget* parent = nullptr);
    static MyText* bodyMedium(const QString& text, Options o = {}, QWidget* parent = nullptr);
    static MyText* bodySmall(const QString& text, Options o = {}, QWidget* parent = nullptr);
    static MyText* titleMedium(const QString& text, Options o = {}, QWidget* parent = nullptr);
    static MyText* titleSmall(const QString& text, Options o = {}, QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    void setColor(QRgb color);
    void setOptions(Options options);
    // The style as resolved when the text is drawn.
    TextStyle style() const;
    // The lines as drawn at a width, the last one cut when there are more than maxLines.
    QStringList lines(int width) const;
    // The height of one line as laid out.
    double lineHeight() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    Options options_;
};
