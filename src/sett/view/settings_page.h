#pragma once

#include "core/proxy_settings.h"
#include "widgets/translated_texts.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class AuthBloc;
class CustomTooltip;
class MyButton;
class MyText;
class QAbstractButton;
class QLineEdit;
class QRadioButton;
class QStackedWidget;

// The three levels the logs tab offers, in this order, by their texts.
enum class LogLevelText { levelDebug, levelInfo, levelError };
QString logLevelText(LogLevelText level);

// The body of the settings dialog: the information, proxy and logs tabs. It lives while the
// dialog is shown; proxy edits stay here until saved.
class SettingsPage : public QWidget {
    Q_OBJECT
public:
    enum Tab { information, proxy, logs };

    explicit SettingsPage(std::function<bool()> hasUnsavedSigned, QWidget* parent = nullptr);

    // The port text as the proxy tab reads it: blanks trimmed, an optional sign and decimal
    // digits ("010" is 10), or hexadecimal digits after "0x". None when empty or not a number.
    static std::optional<qint64> readPort(const QString& text);
    // What a save would store now; none (with the reason shown) when the port is out of range.
    std::optional<ProxySettings> proxyToSave();

    int currentTab() const;
    void selectTab(int tab);
    ProxyMode proxyMode() const { return proxyMode_; }
    void chooseProxyMode(ProxyMode mode);
    QLineEdit* hostField() const { return host_; }
    QLineEdit* portField() const { return port_; }
    QLineEdit* userField() const { return user_; }
    QLineEdit* passwordField() const { return pass_; }
    MyButton* saveButton() const { return save_; }
    MyButton* resetButton() const { return reset_; }
    // The last sign-in and the realm, as far as they are known; hidden when neither is.
    MyText* signInLine() const { return info4_; }
    MyButton* exportButton() const { return export_; }
    QWidget* levelBox() const { return levelBox_; }
    // The level box's text.
    QString levelShown() const;
    // The export button says that the export runs.
    bool exportShownRunning() const;
    // The line under the proxy save: why nothing was stored, empty when all went well.
    QString proxyProblem() const;
    // The reset waits for a yes while signed documents are not saved.
    bool resetConfirmShown() const;
    QWidget* resetConfirmButton() const { return confirmYes_; }

    void chooseLevel(LogLevelText level);
    void saveProxy();

protected:
    void changeEvent(QEvent* event) override;

private:
    QWidget* buildInformation();
    QWidget* buildProxy();
    QWidget* buildLogs();
    void refreshInformation();
    void refreshProxy();
    void refreshExport();
    void pressReset();
    void confirmReset();
    // The key of why nothing was stored; none hides the line.
    void showProblem(const char* key);
    MyText* keyLine(const char* key, double size, Qt::Alignment align = Qt::AlignLeft, std::optional<QRgb> color = {});
    MyText* keyLabel(const char* key);
    AuthBloc* bloc() const;

    std::function<bool()> hasUnsavedSigned_;
    TranslatedTexts texts_;
    const char* problemKey_ = nullptr;
    QList<QAbstractButton*> tabs_;
    QStackedWidget* views_ = nullptr;

    ProxyMode proxyMode_ = ProxyMode::automatic;
    QList<QRadioButton*> radios_;
    QWidget* autoHint_ = nullptr;
    QWidget* manualFields_ = nullptr;
    QLineEdit* host_ = nullptr;
    QLineEdit* port_ = nullptr;
    QLineEdit* user_ = nullptr;
    QLineEdit* pass_ = nullptr;
    MyButton* save_ = nullptr;
    MyText* problem_ = nullptr;

    MyText* info4_ = nullptr;
    MyButton* reset_ = nullptr;
    CustomTooltip* resetTip_ = nullptr;
    QWidget* confirm_ = nullptr;
    QWidget* confirmYes_ = nullptr;

    QWidget* levelBox_ = nullptr;
    MyText* levelText_ = nullptr;
    MyButton* export_ = nullptr;
    MyText* exportLabel_ = nullptr;
};
