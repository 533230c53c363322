#pragma once

#include "auth/view/login_parts.h"
#include "widgets/translated_texts.h"

#include <QPointer>
#include <QWidget>

class AuthBloc;
class CustomTooltip;
class LoginNotice;
class MyButton;
class MyText;
class QLabel;

// The sign-in page of a realm whose service uses Entra ID: the application's title and
// description from discovery, the sign-in button (or a retry after a failed discovery), the
// settings menu and a back button. Also shown inside the workspace's anonymous login modal
// (embedded), where back returns to the credentials form.
class OauthPage : public QWidget {
    Q_OBJECT
public:
    explicit OauthPage(bool embedded, QWidget* parent = nullptr);

    static constexpr qint64 kFailureMs = 5000;

    struct Metrics {
        int logoWidth;
        int titleSize;
        int descriptionSize;
    };
    static Metrics metricsFor(int windowHeight);

    QString title() const;
    QString description() const;
    MyButton* mainButton() const { return main_; }
    QString mainButtonText() const;
    QWidget* backButton() const { return back_; }
    QWidget* settingsButton() const { return settings_; }
    LoginNotice* notice() const { return notice_; }
    Metrics metrics() const { return metrics_; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void onState();
    void refresh();
    void applyMetrics();
    void pressMain();
    void pressBack();

    bool embedded_;
    LoginParts::Follow follow_;
    TranslatedTexts texts_;
    Metrics metrics_{};
    QLabel* logo_ = nullptr;
    LoginNotice* notice_ = nullptr;
    MyText* title_ = nullptr;
    MyText* description_ = nullptr;
    MyButton* main_ = nullptr;
    CustomTooltip* mainTip_ = nullptr;
    MyText* mainLabel_ = nullptr;
    QWidget* back_ = nullptr;
    QWidget* settings_ = nullptr;
};
