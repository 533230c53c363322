/*
 * Lays out and paints the OTP row by hand, without a Qt layout. The constructor builds the child
 * widgets once, and setDevice then adapts them to a device: it sets the limit of digits, the
 * masking, the prefix and the icon, and places everything again. The box from fieldBox is shared
 * by resizeEvent, which puts the children in it, and paintEvent, which draws its outline. Typed
 * text leaves through the onChanged and onSubmitted callbacks, which may be unset.
 */
#include "omni/panels/confirm/otp_field.h"

#include "core/locale_service.h"
#include "theme/app_theme.h"
#include "theme/brand_color.h"
#include "theme/brand_image.h"
#include "theme/text_style.h"
#include "theme/theme_roles.h"
#include "widgets/custom_tooltip.h"
#include "widgets/my_button.h"
#include "widgets/my_icon.h"
#include "widgets/my_text.h"
#include "widgets/ui_mixin.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProxyStyle>
#include <QRegularExpressionValidator>

#include <cmath>

namespace {

constexpr int kLabelHeight = 18;
constexpr int kFieldHeight = 44;
constexpr int kIconWidth = 70;
constexpr int kIconHeight = 50;

// Masked digits show as "*".
class StarStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        // A line edit in Password mode asks its style for the mask character, so this one hint is
        // answered here and the others go on to the base style.
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

QString devicePicture(OtpDeviceIcon icon) {
    const BrandImage& images = BrandImage::instance();
    switch (icon) {
        case OtpDeviceIcon::sms:
            return images.otpSms;
        case OtpDeviceIcon::email:
            return images.otpEmail;
        case OtpDeviceIcon::mobileApp:
            return images.otpMobileApp;
        case OtpDeviceIcon::authenticator:
            return images.otpAuthenticator;
        case OtpDeviceIcon::token:
            return images.otpToken;
        case OtpDeviceIcon::staticCode:
            break;
    }
    return images.otpStatic;
}

// The longest OTP of a number of digits: that many of the widest digit in the font.
QString longestOtp(const QFont& font, int digits) {
    // Digits may differ in width in a proportional font, so measuring the real text would make the
    // layout depend on what is typed. On equal widths the earlier digit stays.
    const QFontMetricsF metrics(font);
    QChar widest = QLatin1Char('0');
    for (char d = '1'; d <= '9'; ++d) {
        if (metrics.horizontalAdvance(QLatin1Char(d)) > metrics.horizontalAdvance(widest))
            widest = QLatin1Char(d);
    }
    return QString(digits, widest);
}

}  // namespace

OtpField::OtpField(QWidget* parent) : QWidget(parent) {
    const BrandColor& c = BrandColor::instance();
    MyText::Options labelStyle;
    labelStyle.type = MyTextType::labelMedium;
    labelStyle.maxLines = 1;
    label_ = new MyText(QString(), labelStyle, this);

    const QRgb onBackground = AppTheme::theme().colorScheme.onBackground;
    prefix_ = new QLabel(this);
    prefix_->setTextFormat(Qt::PlainText);
    const QFont digits = MyTextStyle::fontStyle(onBackground, 20, 600, 2).font();
    prefix_->setFont(digits);
    QPalette prefixPalette = prefix_->palette();
    prefixPalette.setColor(QPalette::WindowText, argb(ThemeRoles::onCard(c.primary, ColorRole::primary)));
    prefix_->setPalette(prefixPalette);

    hint_ = new QLabel(this);
    hint_->setObjectName(QStringLiteral("otpHint"));
    hint_->setTextFormat(Qt::PlainText);
    hint_->setAttribute(Qt::WA_TransparentForMouseEvents);
    const TextStyle hintStyle = MyTextStyle::bodyMedium(onBackground, std::nullopt, true);
    hintFont_ = hintStyle.font();
    hint_->setFont(hintFont_);
    QPalette hintPalette = hint_->palette();
    hintPalette.setColor(QPalette::WindowText, hintStyle.qcolor());
    hint_->setPalette(hintPalette);

    edit_ = new QLineEdit(this);
    edit_->setObjectName(QStringLiteral("otp"));
    edit_->setFrame(false);
    edit_->setFont(digits);
    edit_->setInputMethodHints(Qt::ImhDigitsOnly);
    // One validator for the field's life; each device only changes its pattern.
    validator_ = new QRegularExpressionValidator(edit_);
    edit_->setValidator(validator_);
    auto* stars = new StarStyle;
    // setStyle does not take ownership, so the parent is what deletes the style along with the
    // edit.
    stars->setParent(edit_);
    edit_->setStyle(stars);
    QPalette editPalette = edit_->palette();
    // The edit is created after the hint and so lies above it; with an opaque base it would cover
    // the hint.
    editPalette.setColor(QPalette::Base, Qt::transparent);
    editPalette.setColor(QPalette::Text, argb(onBackground));
    edit_->setPalette(editPalette);
    // textChanged also fires for changes made by code, so clear() brings the hint back and reaches
    // onChanged just as typing does.
    connect(edit_, &QLineEdit::textChanged, this, [this](const QString& text) {
        hint_->setVisible(text.isEmpty());
        if (onChanged)
            onChanged(text);
    });
    connect(edit_, &QLineEdit::returnPressed, this, [this] {
        if (onSubmitted)
            onSubmitted(edit_->text());
    });

    eyeIcon_ = new MyIcon(IconGlyph{IconFont::material, "visibility"}, 20, c.neutral);
    MyButtonOptions eyeOptions;
    eyeOptions.buttonType = MyButtonType::text;
    eyeOptions.padding = QMargins(4, 4, 4, 4);
    eyeOptions.onPressed = [this] { setRevealed(!revealed_); };
    eye_ = new MyButton(eyeIcon_, eyeOptions, this);
    eye_->setObjectName(QStringLiteral("eye"));
    // Installed without text, which setRevealed fills in; it has to exist before the setDevice
    // call that ends the constructor.
    customTooltipNew(eye_, QString(), c.accent);

    icon_ = new QLabel(this);
    icon_->setObjectName(QStringLiteral("deviceIcon"));
    icon_->setAlignment(Qt::AlignCenter);
    customTooltipNew(icon_, QString(), c.accent);
    // Last, since it touches every child made above; it gives the row a valid kind and geometry
    // before the owner names a device.
    setDevice(QString(), QString());
}

// May be called again at any time. The typed text is kept, but setMaxLength cuts what exceeds the
// new limit: 8 digits typed, then a device with a limit of 6, leave the first 6 and report the
// change.
void OtpField::setDevice(const QString& device, const QString& otpLabel) {
    kind_ = otpDeviceKind(device);
    label_->setText(LocaleService::instance().translate(QStringLiteral("form.complete.extauth.decoration")));
    hint_->setVisible(edit_->text().isEmpty());
    // Digits only, and an empty text too, so Enter works on an empty field.
    validator_->setRegularExpression(QRegularExpression(QStringLiteral("[0-9]{0,%1}").arg(kind_.maxDigits)));
    edit_->setMaxLength(kind_.maxDigits);
    prefix_->setText(kind_.showsLabel ? otpLabel : QString());
    // An empty prefix is hidden, which is how resizeEvent knows to give it no room.
    prefix_->setVisible(!prefix_->text().isEmpty());
    eye_->setVisible(kind_.masked);
    // Same state as before, applied to the new kind: the echo mode depends on both, so a masked
    // device would otherwise keep the mode of an unmasked one.
    setRevealed(revealed_);
    icon_->setPixmap(AbstractImage::picture(devicePicture(kind_.icon), kIconWidth, devicePixelRatioF()));
    CustomTooltip::of(icon_)->setKey(kind_.tooltipKey);
    // The new prefix, eye and limit move the children although the widget's size may be unchanged,
    // in which case Qt sends no resize. The handler ignores its argument, so null will do.
    resizeEvent(nullptr);
}

void OtpField::setError(bool error) {
    error_ = error;
    update();
}

void OtpField::setRevealed(bool revealed) {
    revealed_ = revealed;
    // A device that is not masked shows its digits whatever revealed_ says.
    edit_->setEchoMode(kind_.masked && !revealed_ ? QLineEdit::Password : QLineEdit::Normal);
    eyeIcon_->setGlyph(IconGlyph{IconFont::material, revealed_ ? "visibility_off" : "visibility"});
    CustomTooltip::of(eye_)->setFixedText(revealed_ ? QStringLiteral("Nascondi") : QStringLiteral("Mostra"));
}

void OtpField::clear() {
    edit_->clear();
    // A code shown with the eye button must not leave the next one readable, so emptying the field
    // also masks it again.
    setRevealed(false);
}

QString OtpField::text() const { return edit_->text(); }

QRect OtpField::fieldBox() const {
    // The device's limit or the room left of the gap and the icon, whichever is smaller. A row 300
    // wide leaves 300 - 16 - 70 = 214, so a limit of 160 gives 160; a row under 86 gives 0, not a
    // negative width.
    const int width = std::min(kind_.widthLimit, std::max(0, this->width() - 16 - kIconWidth));
    return {0, kLabelHeight + 2, width, kFieldHeight};
}

void OtpField::resizeEvent(QResizeEvent*) {
    const QRect box = fieldBox();
    label_->setGeometry(0, 0, std::max(box.width(), 200), kLabelHeight);
    // isHidden tells whether the child itself was hidden, so the measure is right even before the
    // row is on screen, when isVisible would still be false.
    const int prefixWidth = prefix_->isHidden() ? 0 : prefix_->sizeHint().width();
    const int eyeWidth = eye_->isHidden() ? 0 : eye_->sizeHint().width();
    // 10 before the digits and 6 after them. A device's longest OTP that needs more room (ten
    // digits in a field 160 wide) takes it from the right padding, then from the left, down to
    // the outline, so that it shows whole and does not scroll.
    int left = 10;
    int right = 6;
    const QString longest = longestOtp(edit_->font(), kind_.maxDigits);
    // The edit wants the text, 1 for its cursor and its own margins of 2 on each side.
    const int needed = static_cast<int>(std::lround(QFontMetricsF(edit_->font()).horizontalAdvance(longest))) + 1 + 4;
    // With a box of 160, no prefix and no eye, 160 - 1 - 10 - 6 = 143 is free. If 150 is needed, 7
    // are short: the right padding gives 5 and becomes 1, the left gives 2 and becomes 8, and the
    // edit is 150 wide. At most 14 can be gained this way.
    const int shortfall = needed - (box.width() - 1 - left - prefixWidth - right - eyeWidth);
    if (shortfall > 0) {
        const int fromRight = std::min(shortfall, right - 1);
        right -= fromRight;
        left -= std::min(shortfall - fromRight, left - 1);
    }
    int x = box.left() + left;
    if (prefixWidth > 0) {
        prefix_->setGeometry(x, box.top(), prefixWidth, box.height());
        x += prefixWidth;
    }
    const int editWidth = std::max(10, box.right() - right - eyeWidth - x);
    // One pixel is left free above and below, so the edit does not cover the outline painted by
    // the row.
    edit_->setGeometry(x, box.top() + 1, editWidth, box.height() - 2);
    // Where the edit draws its first character.
    const int textLeft = x + edit_->textMargins().left() + 2;
    const int hintWidth = x + editWidth - textLeft;
    hint_->setGeometry(textLeft, box.top(), hintWidth, box.height());
    fitHint(hintWidth);
    if (!eye_->isHidden())
        eye_->setGeometry(box.right() - 4 - eyeWidth, box.top() + (box.height() - eye_->sizeHint().height()) / 2,
                          eyeWidth, eye_->sizeHint().height());
    // The icon is taller than the field, so (44 - 50) / 2 = -3 starts it 3 above the box and ends
    // it 3 below.
    icon_->setGeometry(box.right() + 1 + 16, box.top() + (box.height() - kIconHeight) / 2, kIconWidth, kIconHeight);
}

// A wide OTP label leaves the hint less room: it gets smaller down to a size still read, and only
// below that is it cut with an ellipsis.
void OtpField::fitHint(int width) {
    constexpr double kSmallest = 10;
    const QString text = LocaleService::instance().translate(QStringLiteral("form.complete.extauth.title"));
    // Each call starts from the full-size font, so the hint grows back when the room does.
    QFont font = hintFont_;
    const auto fits = [&] { return QFontMetricsF(font).horizontalAdvance(text) <= width; };
    // The lambda holds the font by reference and so measures each reduced size. A font of 14
    // pixels tries 13, 12, 11 and 10. One sized in points reports -1 and goes straight to the
    // ellipsis.
    while (!fits() && font.pixelSize() > kSmallest)
        font.setPixelSize(font.pixelSize() - 1);
    hint_->setFont(font);
    hint_->setText(fits() ? text : QFontMetricsF(font).elidedText(text, Qt::ElideRight, width));
}

void OtpField::paintEvent(QPaintEvent*) {
    const BrandColor& c = BrandColor::instance();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    InputBorder border = UIMixin::outlineInputBorder();
    const double outline = ThemeRoles::kLargeContrast;
    border.color = error_ ? ThemeRoles::onCard(c.inputError, ColorRole::error, outline)
                          : ThemeRoles::onCard(c.inputOutline, ColorRole::outline, outline);
    border.width = 1;
    border.paint(p, QRectF(fieldBox()));
}
