#pragma once

#include <QPointer>
#include <QWidget>

class AuthBloc;
class AuthForm;
class AuthWaiting;
class MyBox;
class OauthPage;
class SettingsModal;

// The login page: the credentials form, or the Entra ID page of a verified OAuth2 realm, on a
// white panel over a light grey page, with the sign-in veil and the settings dialog above them.
// It follows the login machine and refreshes in place, so what is typed survives every state.
class AuthPage : public QWidget {
    Q_OBJECT
public:
    explicit AuthPage(QWidget* parent = nullptr);

    static constexpr int kFormMaxWidth = 600;
    static constexpr int kFormMinHeight = 410;

    AuthForm* form() const { return form_; }
    OauthPage* oauthPage() const { return oauth_; }
    AuthWaiting* waiting() const { return waiting_; }
    SettingsModal* settingsModal() const { return settings_; }
    // The white panel and what it holds now.
    QWidget* panel() const;
    bool showsOauth() const { return showsOauth_; }

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void place();

    QPointer<AuthBloc> bloc_;
    MyBox* formPanel_ = nullptr;
    MyBox* oauthPanel_ = nullptr;
    AuthForm* form_ = nullptr;
    OauthPage* oauth_ = nullptr;
    AuthWaiting* waiting_ = nullptr;
    SettingsModal* settings_ = nullptr;
    bool showsOauth_ = false;
};
