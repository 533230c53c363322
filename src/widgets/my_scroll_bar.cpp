/*
 * Gives a scroll area the same slim bars in both directions, from one style sheet filled with the
 * brand's neutral colour. The thumb is translucent at rest and takes the full colour under the
 * pointer or while pressed.
 */
#include "widgets/my_scroll_bar.h"

#include "theme/brand_color.h"

#include <QScrollArea>
#include <QScrollBar>

namespace MyScrollBar {

void apply(QScrollArea* area) {
    // No Tab stop of its own, where no ring could show: the focus moving through its controls
    // scrolls it, and so does the wheel.
    area->setFocusPolicy(Qt::NoFocus);
    const BrandColor& c = BrandColor::instance();
    // HexArgb keeps the alpha in the text handed to the style sheet; the default name format would
    // drop it and the thumb would be opaque.
    const QString thumb = argb(colorOpacity(c.neutral, 0.6)).name(QColor::HexArgb);
    const QString pressed = argb(c.neutral).name(QColor::HexArgb);
    // At kWidth 8 the margin of 1 on each side leaves a thumb 6 wide, so the radius 8 / 2 - 1 = 3
    // makes its ends half circles.
    const QString css = QStringLiteral(
                            "QScrollBar { background: transparent; border: none; margin: 0; }"
                            "QScrollBar:vertical { width: %1px; }"
                            "QScrollBar:horizontal { height: %1px; }"
                            "QScrollBar::handle { background: %2; border-radius: %3px; margin: 1px; }"
                            "QScrollBar::handle:hover, QScrollBar::handle:pressed { background: %4; }"
                            "QScrollBar::handle:vertical { min-height: 30px; }"
                            "QScrollBar::handle:horizontal { min-width: 30px; }"
                            "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; "
                            "background: none; }"
                            "QScrollBar::add-page, QScrollBar::sub-page { background: none; }")
                            .arg(kWidth)
                            .arg(thumb)
                            .arg(kWidth / 2 - 1)
                            .arg(pressed);
    // Set on the bars and not on the area, so the sheet does not cascade into the scrolled
    // content.
    area->verticalScrollBar()->setStyleSheet(css);
    area->horizontalScrollBar()->setStyleSheet(css);
}

}  // namespace MyScrollBar
