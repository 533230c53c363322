#pragma once

#include "theme/icons.h"

#include <QRgb>
#include <QString>
#include <QWidget>

#include <functional>

class MyCard;

// The look of one kind of file: its icon, the icon's colour and the tile's behind it.
struct _IconStyle {
    IconGlyph icon;
    QRgb iconColor;
    QRgb tileColor;
};

// Over the placeholder page of a document that is not a PDF: a small centred card that names
// the file, says no preview is available and offers to save the document.
class DocPreviewUnavailableCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 280;

    // extension: lower case with its dot ("" for none).
    DocPreviewUnavailableCard(const QString& fileName, const QString& extension, std::function<void()> onDownload,
                              QWidget* parent = nullptr);

    static _IconStyle _iconStyleFor(const QString& extension);
    MyCard* card() const { return card_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    MyCard* card_;
    QSize room_;
};
