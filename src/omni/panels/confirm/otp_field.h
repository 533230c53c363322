#pragma once

#include "omni/bloc/confirm_dialog_model.h"

#include <QFont>
#include <QWidget>

#include <functional>

class MyButton;
class MyIcon;
class MyText;
class QLabel;
class QLineEdit;
class QRegularExpressionValidator;

// The OTP row of the confirmation: the field (digits only, up to the device's limit, masked with
// "*" and an eye button for the devices that ask it, the OTP label text before the digits for SMS
// and e-mail) and, 16 to its right, the device's icon with its tooltip. While the field is empty its
// hint stands where the digits go, in a smaller text than theirs, so that it is whole beside the
// OTP label text.
class OtpField : public QWidget {
    Q_OBJECT
public:
    explicit OtpField(QWidget* parent = nullptr);

    // Every change of the text; Enter with the text.
    std::function<void(const QString&)> onChanged;
    std::function<void(const QString&)> onSubmitted;

    void setDevice(const QString& device, const QString& otpLabel);
    void setError(bool error);
    void setRevealed(bool revealed);
    void clear();

    QString text() const;
    bool error() const { return error_; }
    const OtpDeviceKind& kind() const { return kind_; }
    QLineEdit* edit() const { return edit_; }
    QLabel* prefix() const { return prefix_; }
    QLabel* hint() const { return hint_; }
    MyButton* eye() const { return eye_; }
    QLabel* deviceIcon() const { return icon_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRect fieldBox() const;
    void fitHint(int width);

    OtpDeviceKind kind_;
    bool revealed_ = false;
    bool error_ = false;
    MyText* label_;
    QLabel* prefix_;
    QLabel* hint_;
    QFont hintFont_;
    QLineEdit* edit_;
    QRegularExpressionValidator* validator_;
    MyButton* eye_;
    MyIcon* eyeIcon_;
    QLabel* icon_;
};
