#pragma once

#include "core/models/field_settings.h"

#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QWidget>

#include <functional>
#include <memory>

class PdfFieldHandle;

// Makes the inside of a field settings popup; close closes that popup.
using FieldPopupContent = std::function<QWidget*(QWidget* parent, std::function<void()> close)>;

// The one field settings popup of the window: a layer over the whole window that lets the wheel
// and hover through to what lies below but takes a press outside the card for itself, which only
// closes it; the card 300 wide beside the row it was opened from.
class FieldSettingsPopup : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 300;
    static constexpr int kRoom = 260;
    static constexpr int kEdge = 8;

    // The open popup, or none.
    static FieldSettingsPopup* open();
    // The card's top-left corner for a row whose top-left corner is at `row` in a window of `window`.
    static QPoint placement(QPoint row, QSize window);

    QWidget* card() const { return card_; }
    void close();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // A press on the card stays there: passed on to the page it would count as outside.
    void mousePressEvent(QMouseEvent* event) override;

private:
    friend void showFieldRowSettingsPopup(QWidget*, const FieldPopupContent&);
    FieldSettingsPopup(QWidget* window, QPoint at, const FieldPopupContent& content);

    QWidget* card_ = nullptr;
};

// Opens the popup beside `row` with the inside `content` makes, closing one already open.
// Nothing opens while the row is not laid out in a window.
void showFieldRowSettingsPopup(QWidget* row, const FieldPopupContent& content);

// The insides: attached or detached timestamp, nested or parallel CAdES. Each follows the
// field's current value at every new workspace state and sends its change to the workspace.
QWidget* timestampModeSettingsContent(std::shared_ptr<const PdfFieldHandle> field, std::function<void()> close,
                                      QWidget* parent);
QWidget* cadesTypeSettingsContent(std::shared_ptr<const PdfFieldHandle> field, std::function<void()> close,
                                  QWidget* parent);
