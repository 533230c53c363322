#pragma once

#include "core/clock.h"

#include <QMargins>
#include <QPointer>
#include <QRgb>
#include <QStringList>
#include <QWidget>

#include <optional>

class QLabel;
class MyText;

// The screens' tooltips. Each is a child layer of its target's window that takes no input, so
// it never steals the leave event of what it describes: it shows once the pointer has rested
// 200 ms on the target, hides when the pointer leaves or presses, and goes with the target.
// Keys are translated when the tooltip shows.
class CustomTooltip : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kRestMs = 200;
    static constexpr int kMaxLines = 6;

    enum class Look {
        gradient,  // a colour fading from 60 % to 40 % opacity, with a shadow
        grey,      // the neutral grey, 10 pixels around the text
        light,     // the backdrop grey around a rich text
        holding,   // a view of its own, with no box around it
    };

    ~CustomTooltip() override;

    // The tooltip made for target, or nullptr.
    static CustomTooltip* of(const QWidget* target);

    QWidget* target() const { return target_; }
    // The text as it shows now (translated), or the rich text of a light tooltip; nothing for
    // one holding a view.
    QString text() const;
    // The view a holding tooltip shows.
    QWidget* content() const { return content_; }
    void setKey(const QString& key, std::optional<QStringList> params = std::nullopt);
    // A text shown as it stands, whatever the language (the few fixed texts); an empty one
    // goes back to the key.
    void setFixedText(const QString& text);
    // The rich text of a light tooltip.
    void setRichText(const QString& richText);
    // The colour of a gradient tooltip.
    void setColor(QRgb color);
    // Above its target rather than below, for a target with something to read under it; below
    // all the same where the window has no room above.
    void setAbove(bool above) { above_ = above; }
    // The lines of the text as laid out in the tooltip.
    QStringList lines();
    QMargins margin() const { return margin_; }
    int textWidth() const { return width_; }

    // Shows it at once, as after the rest; tests and screenshots.
    void showNow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    friend CustomTooltip* customTooltipNew(QWidget*, const QString&, QRgb, std::optional<QMargins>, std::optional<int>,
                                           std::optional<QStringList>);
    friend CustomTooltip* customTooltip(QWidget*, const QString&, std::optional<QMargins>, std::optional<int>,
                                        std::optional<QStringList>);
    friend CustomTooltip* customTooltipPlus(QWidget*, const QString&, std::optional<QMargins>);
    friend CustomTooltip* customTooltipHolding(QWidget*, QWidget*, std::optional<QMargins>, std::optional<int>);
    CustomTooltip(QWidget* target, Look look, QRgb color, std::optional<QMargins> margin, int width);
    void refreshText();
    // The text's colour on the box, which reads on the box as drawn.
    void refreshInk();
    void hideNow();
    QMargins padding() const;
    int shadowRoom() const;

    QPointer<QWidget> target_;
    Look look_;
    QRgb color_;
    QMargins margin_;
    int width_;
    QString key_;
    std::optional<QStringList> params_;
    QString fixedText_;
    QString richText_;
    MyText* text_ = nullptr;
    QLabel* rich_ = nullptr;
    QWidget* content_ = nullptr;
    Scheduler::TaskId pending_ = 0;
    bool above_ = false;
};

// A white text on a gradient of color, 200 wide unless width is given.
CustomTooltip* customTooltipNew(QWidget* child, const QString& key, QRgb color,
                                std::optional<QMargins> margin = std::nullopt, std::optional<int> width = std::nullopt,
                                std::optional<QStringList> params = std::nullopt);
// A white medium label on the neutral grey, 200 wide unless width is given.
CustomTooltip* customTooltip(QWidget* child, const QString& key, std::optional<QMargins> margin = std::nullopt,
                             std::optional<int> width = std::nullopt, std::optional<QStringList> params = std::nullopt);
// A rich text (its outside pieces already escaped by the caller) centred in 300 pixels, on
// the backdrop grey.
CustomTooltip* customTooltipPlus(QWidget* child, const QString& richText,
                                 std::optional<QMargins> margin = std::nullopt);
// A view of the caller's (the tooltip takes it) shown as it draws itself, at most width wide
// (200 unless given); a view that paints a floating shadow has its ShadowPainter::kFloatingRoom.
CustomTooltip* customTooltipHolding(QWidget* child, QWidget* content, std::optional<QMargins> margin = std::nullopt,
                                    std::optional<int> width = std::nullopt);
