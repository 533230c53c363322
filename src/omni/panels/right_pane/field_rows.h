#pragma once

#include "omni/panels/field_popup/field_settings_popup.h"
#include "theme/icons.h"

#include <QMargins>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class MyIcon;
class PdfFieldHandle;
class QVBoxLayout;
struct DocumentSignature;

// What both field rows share: a frame tinted while hovered or selected, green-bordered while
// selected, a click cursor, and a tap that calls the row's callback.
class FieldRowFrame : public QWidget {
    Q_OBJECT
public:
    FieldRowFrame(std::shared_ptr<const PdfFieldHandle> field, std::function<void()> onTap, QWidget* parent);

    const std::shared_ptr<const PdfFieldHandle>& field() const { return field_; }
    bool hovered() const { return hovered_; }
    bool selected() const;
    // Draws the field's selection as it is now: a new selection changes the rows in place.
    void showSelection();
    // The frame's fill and border colours as painted now.
    QRgb fillColor() const;
    QRgb borderColor() const;

    static constexpr QMargins kMargin{6, 0, 6, 2};
    static constexpr int kPadding = 2;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // The colours of the content follow hover and selection.
    virtual void refresh() {}
    // at: where the tap was, in the row's coordinates.
    virtual void tapped(QPoint at);

    std::shared_ptr<const PdfFieldHandle> field_;
    std::function<void()> onTap_;

private:
    bool hovered_ = false;
    bool pressed_ = false;
};

// The row of one field still to be signed: its kind's icon, two lines of text and, where the
// account and the kind allow it, the timestamp switch. A tap calls onTap, then opens the field
// settings popup when the row has a content for it.
class ToSignItem : public FieldRowFrame {
    Q_OBJECT
public:
    ToSignItem(std::shared_ptr<const PdfFieldHandle> field, std::function<void()> onTap, const QString& title,
               const QString& subtitle, IconGlyph icon, std::optional<FieldPopupContent> settingsContent,
               QWidget* parent = nullptr);

    MyIcon* icon() const { return icon_; }
    // None when the row has no timestamp switch.
    MyIcon* tspSwitch() const { return switch_; }
    bool hasSettings() const { return settings_.has_value(); }

    static constexpr QRgb kActiveIcon = 0xFFED230D;

protected:
    void refresh() override;
    void tapped(QPoint at) override;

private:
    bool timestampAvailable() const;

    MyIcon* icon_;
    MyIcon* switch_ = nullptr;
    std::optional<FieldPopupContent> settings_;
};

// The row of one signature already in a document: its result's colour and the signer's name.
class SignedItem : public FieldRowFrame {
    Q_OBJECT
public:
    // nameColor: that of the surface the row lies on (the right pane is white in both themes).
    SignedItem(std::shared_ptr<const DocumentSignature> signature, std::shared_ptr<const PdfFieldHandle> field,
               std::function<void()> onTap, QRgb nameColor, QWidget* parent = nullptr);

    MyIcon* icon() const { return icon_; }
    // The colour of a signature's overall result: green "S", red "F", orange otherwise.
    static QRgb resultColor(const DocumentSignature& signature);

private:
    MyIcon* icon_;
};

// A header that shows or hides its rows below it.
class CustomExpandableTile : public QWidget {
    Q_OBJECT
public:
    CustomExpandableTile(QWidget* title, QList<QWidget*> children, QMargins headerInsets, bool initiallyExpanded,
                         QWidget* parent = nullptr);

    bool expanded() const { return expanded_; }
    QWidget* header() const { return header_; }
    void toggle();

signals:
    void expandedChanged(bool expanded);

private:
    QWidget* header_;
    MyIcon* arrow_;
    QList<QPointer<QWidget>> children_;
    bool expanded_;
};
