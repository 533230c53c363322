#pragma once

#include <QPointer>
#include <QRgb>
#include <QStringList>
#include <QWidget>

#include <functional>

class CustomPopupMenu;
class MyButton;
class MyIcon;
class MyText;
class PrefCheckBox;
class PrefSwatch;
class QLineEdit;
class QScrollArea;
class QSlider;

// A white column that scrolls vertically, for the panel's list and its editor form.
QScrollArea* prefScrollArea(QWidget* parent);

// The editor of the preference being edited: the picture block (signer name, font, picture
// colour, upload and reset), the text block (template, patterns, size, text colour), the other
// options and the restore and save buttons. Every control writes into the edit buffer's copy and
// tells the workspace; refresh() takes the copy's values and what may change again.
class SignaturePrefForm : public QWidget {
    Q_OBJECT
public:
    // fontFamilies in the menu's order; patterns gives the pattern texts as translated now.
    SignaturePrefForm(std::function<void()> repaintPanel, QStringList fontFamilies,
                      std::function<QStringList()> patterns, QWidget* parent = nullptr);

    void refresh();

    // The size slider's 21 positions give the whole sizes 2 + (position x 18) / 20; a size
    // shows at the lowest position that gives it, so a stored size never drifts.
    static constexpr int kSliderPositions = 20;
    static int sizeOfPosition(int position);
    static int positionOfSize(int size);

    // The colour picker of one kind ("img" or "text"), opened only while that kind may change.
    void colorPickerDialog(const QString& kind);

private:
    QWidget* imageBlock();
    QWidget* textBlock();
    QWidget* otherBlock();
    QWidget* buttonsBlock();
    CustomPopupMenu* choiceMenu(QWidget* button, std::function<QStringList()> items,
                                std::function<void(const QString&)> chosen, int width);

    std::function<void()> repaintPanel_;
    QStringList fontFamilies_;
    std::function<QStringList()> patterns_;
    MyText* imgTitle_ = nullptr;
    MyText* customTitle_ = nullptr;
    QLineEdit* imgText_ = nullptr;
    CustomPopupMenu* fontMenu_ = nullptr;
    MyText* fontName_ = nullptr;
    MyIcon* fontIcon_ = nullptr;
    PrefSwatch* imgColor_ = nullptr;
    MyIcon* upload_ = nullptr;
    MyIcon* reset_ = nullptr;
    MyText* txtTitle_ = nullptr;
    QLineEdit* txtText_ = nullptr;
    CustomPopupMenu* patternMenu_ = nullptr;
    MyIcon* patternIcon_ = nullptr;
    QSlider* size_ = nullptr;
    PrefSwatch* txtColor_ = nullptr;
    PrefCheckBox* scale_ = nullptr;
    PrefCheckBox* reason_ = nullptr;
    PrefCheckBox* tsp_ = nullptr;
    MyButton* restore_ = nullptr;
    MyButton* save_ = nullptr;
    bool refreshing_ = false;
};

// The box of a checkbox; its text is a separate label, so only the box toggles.
class PrefCheckBox : public QWidget {
    Q_OBJECT
public:
    PrefCheckBox(std::function<void(bool)> toggled, QWidget* parent = nullptr);
    bool isChecked() const { return checked_; }
    void setChecked(bool checked);
    // A tap, or Space or Enter: toggles while enabled and tells.
    void toggle();
    QSize sizeHint() const override { return {22, 22}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void(bool)> toggled_;
    bool checked_ = false;
};

// A colour swatch, 34 x 34 with a corner radius of 4, that answers a tap while enabled.
class PrefSwatch : public QWidget {
    Q_OBJECT
public:
    PrefSwatch(std::function<void()> onTap, QWidget* parent = nullptr);
    void setColor(QRgb color);
    // The colour drawn now: black at 12 % while disabled.
    QRgb drawnColor() const;
    QSize sizeHint() const override { return {34, 34}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void()> onTap_;
    QRgb color_ = 0xFF000000;
};
