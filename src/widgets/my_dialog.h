#pragma once

#include "widgets/web_overlay_animated.h"
#include "widgets/window_layer.h"

#include <QList>

#include <functional>

class MyButton;
class MyText;

// A question of the kit, a layer over the whole window: a veil and a card with a title, a body
// and a row of buttons, the confirming one green, the others outlined. It answers once, with
// the index of the button pressed, or kDismissed when Escape or a tap on the veil closes it. It
// opens with the confirming button focused. The veil fades in under the card. The texts are
// localisation keys, resolved now and again when the language changes.
class MyDialog : public WindowLayer {
    Q_OBJECT
public:
    static constexpr int kDismissed = -1;
    static constexpr int kWidth = 420;  // at least; wider where its buttons need it
    static constexpr qint64 kEntryMs = 250;

    struct Button {
        QString key;
        bool confirms = false;  // green, and the answer of Enter
        QString objectName;
    };
    struct Options {
        QString objectName = QStringLiteral("dialog");
        QString titleKey;
        QString bodyKey;
        QStringList bodyParams;  // put into the body's text in order
        QList<Button> buttons;
        std::function<void(int answer)> onAnswer;
    };

    // Opens over the window of anchor.
    static MyDialog* open(QWidget* anchor, Options options);
    // The question open over the window of anchor, or nullptr.
    static MyDialog* current(const QWidget* anchor);

    // Closes it with an answer (a button's index, or kDismissed); only the first answer counts.
    void answer(int index);
    MyButton* button(int index) const { return buttons_.value(index); }
    QRect cardRect() const;

Q_SIGNALS:
    // After onAnswer, with the same answer.
    void answered(int answer);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    MyDialog(QWidget* window, Options options);
    void retranslate();
    void place();
    int confirming() const;  // the confirming button's index, or -1

    Options options_;
    QWidget* card_;
    MyText* title_;
    MyText* body_;
    QList<MyButton*> buttons_;
    QList<MyText*> labels_;
    FadeSlide entry_{this, kEntryMs};
    bool answered_ = false;
};
