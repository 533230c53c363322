#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

// Colours the field and its buttons share.
namespace field_colors {
inline const QColor kDarkRed = QColor(0xFF8B0000);
inline const QColor kLevelGreen = QColor::fromRgba(0xFF1E8B3C);
}  // namespace field_colors

// A spot of a field control that shows its button while the pointer is over it.
class FieldHoverArea : public QWidget {
public:
    enum class Kind { tap, remove, appearance, verify, extract };
    FieldHoverArea(Kind kind, QWidget* parent);

    Kind kind;
    bool shown = false;  // set by the owner on each draw
    int badge = 0;       // verify: number of signatures of the level
    std::function<void(bool inside)> onHover;
    std::function<void()> onTapUp;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool pressed_ = false;
};
