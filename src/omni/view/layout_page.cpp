#include "omni/view/layout_page.h"

#include <QWidget>

LayoutGeometry& LayoutPage::geometry() {
    static LayoutGeometry g;
    return g;
}

void LayoutPage::setContext(const QWidget* view) {
    if (!view)
        return;
    const QWidget* window = view->window();
    LayoutGeometry& g = geometry();
    g.width = window->width();
    g.height = window->height();
    g.portrait = g.height > g.width;
    // A desktop window has no safe-area insets (the side ones would be reduced by 10 when positive).
    g.topInset = g.bottomInset = g.rightInset = g.leftInset = 0;
}
