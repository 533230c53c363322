#pragma once

#include <QWidget>

// The dashboard page.
class DashPage : public QWidget {
    Q_OBJECT
public:
    explicit DashPage(QWidget* parent = nullptr);
};
