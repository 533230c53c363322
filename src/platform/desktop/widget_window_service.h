#pragma once

#include "platform/window_service.h"

#include <QPointer>
#include <QWidget>

// Window services on a top-level widget.
class WidgetWindowService final : public WindowService {
public:
    // The window cannot be made smaller than kMinimumWidth x kMinimumHeight.
    explicit WidgetWindowService(QWidget* window);

    void setSize(QSize size) override;
    QSize size() const override;
    void show() override;
    void focus() override;
    void bringToFront() override;

    QWidget* window() const { return window_; }

private:
    QPointer<QWidget> window_;
};
