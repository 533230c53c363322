#pragma once

#include "auth/bloc/auth_state.h"
#include "core/locale_service.h"

#include <QList>
#include <QWidget>

class MyButton;
class MyText;

// What a forced logout tells on the login page: its message, then where the signed documents
// not yet saved went. A user logged out for inactivity was away, so it is a line of the card
// above the fields, which covers nothing and stays until the user closes it or signs in again.
// Its texts follow the language.
class LoginNotice : public QWidget {
    Q_OBJECT
public:
    explicit LoginNotice(QWidget* parent = nullptr);

    // Shows the message and the lines after it, in place of what was shown.
    void tell(LocalisedText message, QList<LocalisedText> lines);
    // A failure state with notices: the session's message, then the notices. False, and
    // nothing shown, for a state without notices.
    bool tellFailure(const AuthState& state);
    void dismiss();
    // The texts as shown now, one a line; empty while hidden.
    QString text() const;
    MyButton* closeButton() const { return close_; }

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    LocalisedText message_;
    QList<LocalisedText> lines_;
    MyText* title_;
    MyText* body_;
    MyButton* close_;
};
