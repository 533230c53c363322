#pragma once

#include "core/models/signature_layout.h"

#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>

class LayerFocus;
class MyIcon;
class MyText;
class SignaturePrefForm;

// What the panel shows of the preference view, made by the page that knows that view: the
// previews of the saved preferences, the tile of a layout (none while its preview is missing),
// the font families in the menu's order and the pattern texts as translated now.
struct SignaturePrefBlocks {
    std::function<QWidget*(QWidget* parent)> previewList;
    std::function<QWidget*(SignatureLayout layout)> tile;
    QStringList fontFamilies;
    std::function<QStringList()> patterns;
};

// The signature preferences panel, a layer over the whole workspace page: a veil (a tap on it
// hides the panel) and a card docked to the right edge where the page layout puts it. Without
// a preference open for editing the card lists the saved preferences with the edit link;
// while one is edited it shows the back link, the six layout tiles and the editor form. It owns
// nothing: every value comes from the signer's edit buffer, and it follows the workspace
// states through refresh(), which the page calls on each of them.
class WebSignaturePref : public QWidget {
    Q_OBJECT
public:
    explicit WebSignaturePref(SignaturePrefBlocks blocks, QWidget* parent = nullptr);

    void refresh();

    QWidget* card() const { return card_; }
    SignaturePrefForm* form() const { return form_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildListPrefs();
    QWidget* buildEditablePref();
    void place();
    void refreshList();
    void refreshHead();

    SignaturePrefBlocks blocks_;
    LayerFocus* keys_ = nullptr;
    QWidget* card_;
    QWidget* list_;
    QWidget* head_;
    SignaturePrefForm* form_;
    QWidget* titleHost_ = nullptr;
    QWidget* title_ = nullptr;
    QWidget* editLink_ = nullptr;
    QWidget* backLink_ = nullptr;
    MyIcon* editIcon_ = nullptr;
    MyText* editText_ = nullptr;
    MyIcon* backIcon_ = nullptr;
    MyText* backText_ = nullptr;
    QWidget* tilesHost_ = nullptr;
    QWidget* tiles_ = nullptr;
    std::int64_t failureShown_ = 0;
};
