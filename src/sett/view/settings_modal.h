#pragma once

#include "widgets/translated_texts.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class SettingsPage;

// The settings dialog as a layer of its host page (the login page or the workspace): a veil over
// the whole page that takes every tap and key, and a card 600 x 500 in its middle with the title,
// a close icon and the tabbed body. The host decides when it shows; closing (the icon, Escape)
// only runs onClose.
class SettingsModal : public QWidget {
    Q_OBJECT
public:
    struct Host {
        // Run when the user closes the dialog: the host's closing event.
        std::function<void()> onClose;
        // True while the host holds signed documents not saved yet; a reset asks first then.
        std::function<bool()> hasUnsavedSigned;
    };

    static constexpr int kWidth = 600;
    static constexpr int kHeight = 500;

    SettingsModal(Host host, QWidget* parent);

    // The host's decision, on each of its rebuilds. Hidden, the body and what it held go; each
    // showing starts a new body on the information tab with the stored values.
    void setShown(bool visible);
    SettingsPage* page() const;
    QWidget* card() const { return card_; }
    QWidget* closeButton() const { return close_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void place();

    Host host_;
    TranslatedTexts texts_;
    QWidget* card_;
    QWidget* close_;
    QPointer<SettingsPage> page_;
    bool listening_ = false;
};
