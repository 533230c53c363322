/*
 * Remembers the last size set and logs each request as a line, such as "size 800x600" or "show",
 * so a test can check what was asked and in which order.
 */
#pragma once

#include "platform/window_service.h"

#include <QStringList>

// Records what was asked of the window.
class FakeWindowService final : public WindowService {
public:
    void setSize(QSize size) override {
        size_ = size;
        calls.append(QStringLiteral("size %1x%2").arg(size.width()).arg(size.height()));
    }
    QSize size() const override { return size_; }
    void show() override { calls.append(QStringLiteral("show")); }
    void focus() override { calls.append(QStringLiteral("focus")); }
    void bringToFront() override { calls.append(QStringLiteral("front")); }

    QStringList calls;

private:
    QSize size_;
};
