#pragma once

#include "omni/tour/tour.h"
#include "widgets/my_card.h"

#include <functional>

class MyIcon;
class MyText;

// The bubble of a tour step on the kit's white card: the previous and next buttons, the step's
// text, and a row with the tutorial switch, its label and the close button. A button whose
// callback is empty is not shown. The switch flips "show.tutorial" and stores it.
class BubbleCard : public MyCard {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> onClose;
        std::function<void()> onPrevious;
        std::function<void()> onNext;
    };

    explicit BubbleCard(QWidget* parent = nullptr);

    void setStep(const TourStep& step, Actions actions);
    // Places the white box at left, top in parent coordinates, width wide and as tall as its
    // content; the shadow falls around it.
    void place(double left, double top, double width);
    // The white box in parent coordinates.
    QRect boxGeometry() const;

    MyIcon* previousButton() const { return previous_; }
    MyIcon* nextButton() const { return next_; }
    MyIcon* closeButton() const { return close_; }
    MyIcon* tutorialSwitch() const { return switch_; }
    MyText* text() const { return text_; }
    MyText* switchLabel() const { return switchLabel_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void press(const QObject* button);
    void refreshSwitch();
    void toggleTutorial();

    MyIcon* previous_ = nullptr;
    MyIcon* next_ = nullptr;
    MyIcon* close_ = nullptr;
    MyIcon* switch_ = nullptr;
    MyText* text_ = nullptr;
    MyText* switchLabel_ = nullptr;
    Actions actions_;
};
