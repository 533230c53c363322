#pragma once

class QWidget;

// Records the metrics of the window that holds view for the workspace geometry. A desktop
// window has no system insets.
void setLayoutContext(const QWidget* view);
