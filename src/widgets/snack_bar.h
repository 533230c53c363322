#pragma once

#include "core/clock.h"

#include <QPointer>
#include <QRgb>
#include <QWidget>

#include <optional>

class MyText;

// A floating message near the bottom of the window, above every page: a coloured bar with a
// centred white text and, unless told otherwise, a close icon. One bar per window: a new one removes the one shown.
// It goes by itself after its time, counted by the Scheduler so tests run it virtually.
class SnackBar : public QWidget {
    Q_OBJECT
public:
    // How long a message stays that tells why something the user asked for did not happen.
    static constexpr qint64 kReadMs = 8000;

    struct Options {
        int width = 400;
        qint64 durationMs = 3000;
        // None: the brand's danger red of the error messages.
        std::optional<QRgb> background;
        bool closeIcon = true;
    };

    // Shows text over the window that holds anchor. The text is plain, never markup.
    static SnackBar* show(QWidget* anchor, const QString& text, Options options);
    // The bar shown over the window of anchor, or nullptr.
    static SnackBar* current(const QWidget* anchor);

    ~SnackBar() override;
    QString text() const;
    QRgb background() const { return background_; }
    qint64 durationMs() const { return durationMs_; }
    void dismiss();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    SnackBar(QWidget* window, const QString& text, const Options& options);
    void place();

    MyText* text_;
    QRgb background_;
    qint64 durationMs_;
    int width_;
    Scheduler::TaskId timer_ = 0;
};
