#pragma once

#include <QWidget>

// The signing workspace page.
class WebPage : public QWidget {
    Q_OBJECT
public:
    explicit WebPage(QWidget* parent = nullptr);
};
