#pragma once

#include <qcoro/qcorotask.h>

class QWidget;

// The question before a sign-out that would drop signed documents not saved yet: the kit's
// question over the whole window, with Stay, Sign out without them and Save them (green).
namespace SignOutQuestion {

enum class Answer { save, discard, stay };

// Shows the question over window and answers once the user chose. Escape, a tap beside the card
// and a forced logout answer stay; a window that goes away answers nothing.
QCoro::Task<Answer> ask(QWidget* window);

}  // namespace SignOutQuestion
