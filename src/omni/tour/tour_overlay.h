#pragma once

#include "omni/tour/tour.h"

#include <QColor>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <optional>

class BubbleCard;
class LayerFocus;
class TourController;

// Where the bubble goes, in window coordinates; its height follows its content.
struct BubbleBox {
    double left = 0;
    double top = 0;
    double width = 0;
    bool operator==(const BubbleBox&) const = default;
};

// The tour's layer over its whole window: the scrim with the spotlight's hole, the bubble next
// to it, and a catch of every tap and key while the tour runs. A tap outside the bubble goes
// to the next step; nothing below receives the mouse or the keyboard.
class TourOverlay : public QWidget {
    Q_OBJECT
public:
    // 0xFF818283 at opacity 0.55.
    static QColor scrimColor();
    static constexpr double kAssumedHeight = 180;
    static constexpr double kGap = 14;
    static constexpr double kMargin = 12;
    static constexpr double kMinWidth = 280;
    static constexpr double kMaxWidth = 520;
    // Below this much room on every side the bubble is centred.
    static constexpr double kMinRoom = 120;

    // The side with the most room (ties: bottom, top, right, left), centred without a spotlight
    // or when no side has kMinRoom.
    static BubblePlacement resolvePlacement(const std::optional<QRectF>& spotlight, QSizeF window);
    static BubbleBox positionForPlacement(BubblePlacement placement, const std::optional<QRectF>& spotlight,
                                          QSizeF window);
    // The scrim over canvas with the hole cleared in the shape's outline.
    static void paintSpotlight(QPainter& painter, const QRectF& canvas, const std::optional<QRectF>& hole,
                               const SpotlightShape* shape, const QColor& scrim);

    TourOverlay(TourController* controller, QWidget* window);

    // Follows the controller's current step.
    void refresh();
    void bringToFront();

    std::optional<QRectF> hole() const { return hole_; }
    BubblePlacement placement() const { return placement_; }
    BubbleBox bubbleBox() const { return box_; }
    BubbleCard* bubble() const { return bubble_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void watchTarget(QWidget* target);

    TourController* controller_;
    QPointer<QWidget> window_;
    QPointer<QWidget> watched_;
    BubbleCard* bubble_ = nullptr;
    std::optional<QRectF> hole_;
    std::shared_ptr<const SpotlightShape> shape_;
    BubblePlacement placement_ = BubblePlacement::center;
    BubbleBox box_;
    bool shown_ = false;
    LayerFocus* keys_;
};
