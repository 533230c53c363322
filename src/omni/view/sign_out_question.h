#pragma once

#include "widgets/translated_texts.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

// The question before a sign-out that would drop signed documents not saved yet: a card over a
// veil on the whole window, in the look of the program's other dialogs, that takes every tap and
// key until the user answers.
class SignOutQuestion : public QWidget {
    Q_OBJECT
public:
    enum class Answer { save, discard, stay };

    static constexpr int kWidth = 460;

    explicit SignOutQuestion(QWidget* window);

    // Shows the question over window and answers once the user chose. Escape or a forced logout
    // answer stay; a window that closes first (the program ends) leaves it unanswered.
    static QCoro::Task<Answer> ask(QWidget* window);
    void answer(Answer answer);
    QWidget* card() const { return card_; }

signals:
    void answered(SignOutQuestion::Answer answer);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void place();

    TranslatedTexts texts_;
    QWidget* card_;
    bool done_ = false;
};
