/*
 * Passes the size of the top-level window, not the view's own, to LayoutPage; a null view changes
 * nothing.
 */
#include "omni/view/layout_context.h"

#include "omni/bloc/layout_page.h"

#include <QWidget>

void setLayoutContext(const QWidget* view) {
    if (!view)
        return;
    const QWidget* window = view->window();
    LayoutContext context;
    context.width = window->width();
    context.height = window->height();
    LayoutPage::setContext(context);
}
