#pragma once

#include "auth/bloc/realm_check.h"
#include "auth/view/login_parts.h"
#include "widgets/snack_bar.h"
#include "widgets/translated_texts.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class AuthBloc;
class CustomTooltip;
class LoginNotice;
class MyButton;
class MyDialog;
class MySwitch;
class MyText;
class QGridLayout;
class QLabel;
class QLineEdit;
class QVBoxLayout;

// The credentials form of the login page and of the workspace's anonymous login modal: user id
// and password, the realm row with its check against discovery, the anonymous switch, the action
// button, the failure messages and the settings menu. It follows the login machine above it and
// keeps what is typed, the realm check and its focus across every state.
class AuthForm : public QWidget {
    Q_OBJECT
public:
    // Gaps and logo by window height.
    struct Metrics {
        int topGap;
        int logoGap;
        int labelGap;
        int bottomGap;
        int logoHeight;
        bool logoShown() const { return logoHeight > 20; }
    };
    static Metrics metricsFor(int windowHeight);

    // allowAnonymous: the login page's form (the anonymous switch and the single-button rule).
    explicit AuthForm(bool allowAnonymous, QWidget* parent = nullptr);
    ~AuthForm() override;

    // The form last created and still alive; the login tour acts on it.
    static AuthForm* current();

    // The time a failure message stays, and the one of the recovery notice.
    static constexpr qint64 kFailureMs = 3000;
    static constexpr qint64 kRecoveryMs = SnackBar::kReadMs;
    // The realm row shows three columns from this width on.
    static constexpr int kWideRow = 550;

    Metrics metrics() const { return metrics_; }
    const RealmCheck& realmCheck() const { return realm_; }
    bool anonymousOn() const { return anonymous_; }
    // The realm row (true) or the single login button.
    bool realmRowShown() const;
    // The fields take input.
    bool fieldsEnabled() const;

    // The controls, by what they are (tests and the tour).
    QLineEdit* userIdField() const { return userId_; }
    QLineEdit* passwordField() const { return password_; }
    QLineEdit* realmField() const { return realmField_; }
    MySwitch* domainSwitch() const { return domainSwitch_; }
    MySwitch* anonymousSwitch() const { return anonymousSwitch_; }
    MyButton* actionButton() const { return actionButton_; }
    MyButton* loginButton() const { return loginButton_; }
    QWidget* settingsButton() const { return settingsButton_; }
    QWidget* tourButton() const { return tourButton_; }
    QWidget* overview() const { return overview_; }
    QWidget* credentials() const { return credentials_; }
    QWidget* realmControl() const { return realmControl_; }

    // What a forced logout told: its message and where the signed documents went.
    LoginNotice* notice() const { return notice_; }

    // The biometric enrolment question while it is open.
    MyDialog* biometricDialog() const;

    // The settings menu, opened and closed for the login tour's menu steps.
    void openSettingsMenu();
    void closeSettingsMenu();

    // What the form's content needs now: its scroll area keeps the size its content first asked for.
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildRealmRow(QWidget* holder);
    void arrangeRealmRow(bool wide);
    void onState();
    void refresh();
    void applyMetrics();
    void signIn();
    void pressAction();
    SnackBar* showFailure(const QString& text, qint64 ms);
    void askBiometricEnrolment();
    bool domainPending() const { return realm_.domainMode && !realm_.domainVerified; }

    LoginParts::Follow follow_;
    TranslatedTexts texts_;
    bool allowAnonymous_;
    RealmCheck realm_;
    bool passwordHidden_ = true;
    bool anonymous_ = false;
    bool anonymousPreset_ = false;
    // The state being drawn is a failure: the password field is drawn red until the next state.
    bool failureDrawn_ = false;
    // The last failed sign-in's message: a new attempt or a sign-in that worked takes it away.
    QPointer<SnackBar> failureBar_;
    QPointer<MyDialog> biometricDialog_;
    bool refreshQueued_ = false;
    Metrics metrics_{};
    int rowWide_ = -1;

    QWidget* content_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QWidget* topGap_ = nullptr;
    QWidget* logoGap_ = nullptr;
    QList<QWidget*> labelGaps_;
    QWidget* bottomGap_ = nullptr;
    QWidget* overview_ = nullptr;
    QWidget* credentials_ = nullptr;
    QLabel* logo_ = nullptr;
    MyText* discoveryError_ = nullptr;
    LoginNotice* notice_ = nullptr;
    QLineEdit* userId_ = nullptr;
    QLineEdit* password_ = nullptr;
    QWidget* single_ = nullptr;
    MyButton* loginButton_ = nullptr;
    CustomTooltip* loginTip_ = nullptr;
    QWidget* realmRow_ = nullptr;
    QGridLayout* realmGrid_ = nullptr;
    MyText* domainHeading_ = nullptr;
    MyText* anonymousHeading_ = nullptr;
    QWidget* realmControl_ = nullptr;
    MySwitch* domainSwitch_ = nullptr;
    QLineEdit* realmField_ = nullptr;
    QWidget* anonymousBox_ = nullptr;
    MySwitch* anonymousSwitch_ = nullptr;
    MyButton* actionButton_ = nullptr;
    CustomTooltip* actionTip_ = nullptr;
    MyText* actionLabel_ = nullptr;
    QWidget* settingsButton_ = nullptr;
    QWidget* tourButton_ = nullptr;
};
