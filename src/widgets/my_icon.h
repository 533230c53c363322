#pragma once

#include "theme/icons.h"

#include <QRgb>
#include <QWidget>

#include <optional>

// One icon glyph at a size. Without a colour of its own it takes the palette's text colour, so
// inside a button it follows the button's foreground.
class MyIcon : public QWidget {
    Q_OBJECT
public:
    MyIcon(IconGlyph glyph, int size, std::optional<QRgb> color = std::nullopt, QWidget* parent = nullptr);

    void setGlyph(IconGlyph glyph);
    void setColor(std::optional<QRgb> color);
    QRgb drawnColor() const;
    const IconGlyph& glyph() const { return glyph_; }

    QSize sizeHint() const override { return {size_, size_}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    IconGlyph glyph_;
    int size_;
    std::optional<QRgb> color_;
};
