#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>

class MyDivider;
class MyIcon;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

// The right pane of the workspace: a bar of three tabs (documents, signing fields, thumbnails)
// over the selected tab's box, each box a title row with its count and bulk command above the
// list the right pane's TabsComponent builds. Empty while the layout hides the pane.
class WebRight : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTabHeight = 40;
    static constexpr int kTabs = 3;

    explicit WebRight(QWidget* parent = nullptr);
    ~WebRight() override;

    // The pane last created and still alive (the document tour switches its tabs), or none.
    static WebRight* activeWebRight();

    // Follows the latest workspace state: counts, commands and the lists that changed.
    void rebuild();
    // Shows tab index when 0 <= index < 3 and it is not the one shown; otherwise nothing.
    void selectTab(int index);
    int selectedTab() const { return selected_; }

    MyIcon* tabIcon(int index) const { return icons_[index]; }
    QWidget* tabContent(int index) const;
    QWidget* titleRow(int index) const { return titles_[index]; }
    QWidget* list(int index) const { return lists_[index]; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void buildTitles();
    void place();

    QWidget* frame_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    std::array<MyIcon*, kTabs> icons_{};
    std::array<QVBoxLayout*, kTabs> columns_{};
    std::array<QWidget*, kTabs> titles_{};
    std::array<MyDivider*, kTabs> dividers_{};
    std::array<QScrollArea*, kTabs> scrolls_{};
    std::array<QWidget*, kTabs> lists_{};
    std::array<QString, kTabs> keys_;
    int selected_ = 0;
    bool visible_ = false;
};
