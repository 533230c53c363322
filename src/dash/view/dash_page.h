#pragma once

#include "dash/bloc/dash_upload_card.h"

#include <QPointer>
#include <QWidget>

class DashBloc;
class DashTop;
class QScrollArea;
class QVBoxLayout;

// One upload card: its icon, title and subtitle over a drop and tap area, and its button.
class UploadCard : public QWidget {
    Q_OBJECT
public:
    UploadCard(DashUploadCard card, QWidget* parent = nullptr);
    const DashUploadCard& card() const { return card_; }
    QWidget* tapArea() const { return area_; }
    QWidget* button() const { return button_; }

private:
    DashUploadCard card_;
    QWidget* area_;
    QWidget* button_;
};

// The cards the dashboard key asks for, rebuilt from the dashboard's states.
class DashBody : public QWidget {
    Q_OBJECT
public:
    explicit DashBody(DashBloc* bloc, QWidget* parent = nullptr);
    // The cards a key shows, in order, with their height in the wide or narrow layout.
    static QList<DashUploadCard> cardsFor(const QString& key, bool narrow);
    QList<UploadCard*> cards() const;
    void rebuild();
    // The page's scroll bar, when it shows, stands in the right margin.
    void setScrollBarShown(bool shown);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyMargins();

    QPointer<DashBloc> bloc_;
    QVBoxLayout* column_;
    QWidget* grid_ = nullptr;
    bool narrow_ = false;
    bool scrollBarShown_ = false;
};

// The classic dashboard: the top bar and the cards of the current dashboard key. It owns the
// page's state machine.
class DashPage : public QWidget {
    Q_OBJECT
public:
    explicit DashPage(QWidget* parent = nullptr);
    ~DashPage() override;

    // Below this window width the narrow layout is used.
    static constexpr int kNarrowBelow = 576;

    DashBloc* bloc() const { return bloc_; }
    DashTop* top() const { return top_; }
    DashBody* body() const { return body_; }
    bool narrow() const { return narrow_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void place();

    DashBloc* bloc_;
    DashTop* top_;
    QScrollArea* scroll_;
    DashBody* body_;
    bool narrow_ = false;
};
