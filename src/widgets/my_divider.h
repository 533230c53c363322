#pragma once

#include <QWidget>

// A horizontal line 1 thick in the theme's divider colour, across the width and in the middle
// of the height (1 unless told otherwise).
class MyDivider : public QWidget {
    Q_OBJECT
public:
    explicit MyDivider(int height = 1, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
