#pragma once

#include <QWidget>

// The login page.
class AuthPage : public QWidget {
    Q_OBJECT
public:
    explicit AuthPage(QWidget* parent = nullptr);
};
