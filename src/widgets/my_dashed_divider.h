#pragma once

#include <QRgb>
#include <QWidget>

// A row of dashes across the available width, spread with equal space between them.
class MyDashedDivider : public QWidget {
    Q_OBJECT
public:
    explicit MyDashedDivider(QRgb color, int height = 1, double dashWidth = 6, double dashSpace = 4,
                             QWidget* parent = nullptr);

    // floor(width / (dashWidth + dashSpace))
    int dashCount(int width) const;
    // Left edges of the dashes at a width.
    QList<double> dashPositions(int width) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRgb color_;
    double dashWidth_;
    double dashSpace_;
};
