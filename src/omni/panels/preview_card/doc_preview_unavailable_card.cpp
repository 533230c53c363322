/*
 * Builds a card that takes the place of a preview: an icon tile coloured by the kind of file, the
 * file's name, a message and a download button. The constructor composes all of it once, wraps it
 * in a bordered card with a shadow and measures how much room that card keeps around its visible
 * box. Each resize then uses the measure to size and centre the card and to cut the widget's mask
 * down to it, so the measuring has to come before the first resize. Texts and colours are taken at
 * construction and not read again here.
 */
#include "omni/panels/preview_card/doc_preview_unavailable_card.h"

#include "core/locale_service.h"
#include "theme/app_theme.h"
#include "theme/brand_image.h"
#include "theme/quillora_theme.h"
#include "theme/theme_roles.h"
#include "widgets/my_box.h"
#include "widgets/my_button.h"
#include "widgets/my_card.h"
#include "widgets/my_icon.h"
#include "widgets/my_text.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

// The extension is compared whole, with its dot, after it is put in lower case: ".DOCX" becomes
// ".docx" and gets the document icon. "docx" without the dot, an empty string or an unlisted kind
// falls through to the neutral icon at the end. Each result is filled by position, so the icon's
// colour must stay before the tile's.
_IconStyle DocPreviewUnavailableCard::_iconStyleFor(const QString& extension) {
    const AbstractImage& images = BrandImage::instance();
    const QString e = extension.toLower();
    auto in = [&e](std::initializer_list<const char*> list) {
        return std::any_of(list.begin(), list.end(), [&e](const char* x) { return e == QLatin1String(x); });
    };
    if (in({".doc", ".docx"}))
        return {images.fileText, 0xFF185FA5, 0xFFE6F1FB};
    if (in({".xls", ".xlsx"}))
        return {images.fileSpreadsheet, 0xFF3B6D11, 0xFFEAF3DE};
    if (in({".png", ".jpg", ".jpeg", ".gif", ".bmp", ".webp"}))
        return {images.image, 0xFF993C1D, 0xFFFAECE7};
    if (in({".eml", ".msg"}))
        return {images.mail, 0xFF534AB7, 0xFFEEEDFE};
    return {images.file, 0xFF5F5E5A, 0xFFF1EFE8};
}

DocPreviewUnavailableCard::DocPreviewUnavailableCard(const QString& fileName, const QString& extension,
                                                     std::function<void()> onDownload, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("preview.unavailable"));
    setAttribute(Qt::WA_TranslucentBackground);
    // The program's content colours, not the toolkit's: the card keeps them in either theme.
    const SignContentTheme& theme = QuilloraTheme::theme();
    const QRgb text = theme.textColor;
    const _IconStyle style = _iconStyleFor(extension);

    auto* inside = new QWidget();
    auto* column = new QVBoxLayout(inside);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    MyBoxOptions t;
    t.radius = 14;
    t.color = style.tileColor;
    t.padding = QMargins(14, 14, 14, 14);
    auto* tile = new MyBox(new MyIcon(style.icon, 28, style.iconColor), t, QMargins(), inside);
    tile->setObjectName(QStringLiteral("preview.tile"));
    // 56 is the 28 of the icon plus the padding of 14 on both sides, so the three numbers change
    // together.
    tile->setFixedSize(56, 56);
    column->addWidget(tile, 0, Qt::AlignHCenter);
    column->addSpacing(14);
    MyText::Options n;
    n.type = MyTextType::titleSmall;
    n.fontSize = 14;
    n.fontWeight = 600;  // semi-bold
    n.trueWeight = true;
    n.color = text;
    // Held to one line without wrapping, so that a long file name does not make the card taller.
    n.maxLines = 1;
    n.softWrap = false;
    n.textAlign = Qt::AlignHCenter;
    auto* name = new MyText(fileName, n, inside);
    name->setObjectName(QStringLiteral("preview.name"));
    column->addWidget(name);
    column->addSpacing(6);
    MyText::Options m;
    m.type = MyTextType::bodySmall;
    m.fontSize = 12.5;
    m.lineHeight = 1.35;
    m.color = text;
    m.textAlign = Qt::AlignHCenter;
    auto* message =
        new MyText(LocaleService::instance().translate(QStringLiteral("body.preview.unavailable")), m, inside);
    message->setObjectName(QStringLiteral("preview.text"));
    column->addWidget(message);
    column->addSpacing(16);

    // The brand teal does not read on the dark card: the dark theme's primary stands in for it.
    const QRgb action = ThemeRoles::readable(AppTheme::primaryColor, ColorRole::primary, theme.cardColor);
    // Icon, text and the button's outline share one colour, so a change of the action colour has
    // to reach all three.
    auto* label = new QWidget();
    auto* row = new QHBoxLayout(label);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(new MyIcon(BrandImage::instance().download, 16, action, label));
    MyText::Options b;
    b.type = MyTextType::labelLarge;
    b.fontSize = 13;
    b.fontWeight = 600;
    b.trueWeight = true;
    b.color = action;
    b.maxLines = 1;
    row->addWidget(new MyText(LocaleService::instance().translate(QStringLiteral("body.preview.download")), b, label));
    MyButtonOptions o;
    o.buttonType = MyButtonType::outlined;
    o.borderColor = action;
    // The callback is moved away here, so onDownload must not be used below this line.
    o.onPressed = std::move(onDownload);
    auto* button = new MyButton(label, o, inside);
    button->setObjectName(QStringLiteral("preview.download"));
    column->addWidget(button, 0, Qt::AlignHCenter);

    MyCardOptions c;
    c.radius = 16;
    c.padding = QMargins(24, 28, 24, 28);
    c.color = theme.cardColor;
    c.bordered = true;
    c.border = MyBorder{theme.borderColor, 1};
    MyShadow shadow(3, MyShadowPosition::bottom);
    shadow.offset = QPointF(0, 6);
    shadow.blurRadius = 16;
    shadow.spreadRadius = 0;
    shadow.color = QColor::fromRgba(theme.shadowColor);
    shadow.alpha = 38;  // 15 %
    c.shadow = shadow;
    card_ = new MyCard(inside, c, this);
    card_->setObjectName(QStringLiteral("preview.card"));
    // The card widget keeps room for its shadow around the box.
    card_->resize(400, 400);
    // The room is the card's whole size less its box, taken at a sample size: a box of 360 by 350
    // inside the 400 by 400 would give 40 by 50. resizeEvent applies it at other sizes, which
    // holds while the room does not depend on the card's size.
    room_ = card_->size() - card_->boxRect().size().toSize();
}

void DocPreviewUnavailableCard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The limit applies to the visible box, not to the card widget. With a room of 40 the widget
    // may take 320: a page 500 wide gives 320, one 300 wide gives 300 and so a narrower box.
    const int w = std::min(kMaxWidth + room_.width(), width());
    // The height follows from the width once the text wraps, so the width has to be settled first;
    // a card without that dependency answers with its size hint.
    const int h = card_->hasHeightForWidth() ? card_->heightForWidth(w) : card_->sizeHint().height();
    // Centred on its box, the shadow's room around it.
    card_->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
    // Only the card takes the pointer; the page around it stays the viewer's.
    if (!isWindow())
        setMask(QRegion(card_->geometry()));
}
