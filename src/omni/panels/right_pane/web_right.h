#pragma once

#include "widgets/my_shadow.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>

class MyDivider;
class MyIcon;
class QScrollArea;
class QVariantAnimation;
class QVBoxLayout;

// The right pane of the workspace: a bar of three tabs (documents, signing fields, thumbnails)
// over the selected tab's box, each box a title row with its count and bulk command above the
// list the right pane's TabsComponent builds. Empty while the layout hides the pane.
class WebRight : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTabHeight = 40;
    static constexpr int kTabs = 3;
    // The tab bar's indicator and the contents slide to another tab in this time.
    static constexpr int kSwitchMs = 300;

    explicit WebRight(QWidget* parent = nullptr);
    ~WebRight() override;

    // The pane last created and still alive (the document tour switches its tabs), or none.
    static WebRight* activeWebRight();

    // Follows the latest workspace state: counts, commands and the lists that changed.
    void rebuild();
    // Slides to tab index when 0 <= index < 3 and it is not the one shown; otherwise nothing.
    void selectTab(int index);
    int selectedTab() const { return selected_; }
    // While the indicator and the contents still slide to the selected tab.
    bool switching() const;
    // The pane's flat shadow at its centre right.
    static MyShadow shadow() { return MyShadow(0, MyShadowPosition::centerRight); }

    MyIcon* tabIcon(int index) const { return icons_[index]; }
    QWidget* tabContent(int index) const { return contents_[index]; }
    QWidget* titleRow(int index) const { return titles_[index]; }
    QWidget* list(int index) const { return lists_[index]; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void buildTitles();
    // The pane's Tab stops as they are drawn: the tabs, then each tab's title row and list.
    QList<QWidget*> tabStops() const;
    void place();
    // The contents side by side, the one at page_ in view.
    void placeContents();
    // Scrolls the documents list to the selected document's entry, once for each new selection.
    void showSelectedDocument();

    QWidget* frame_ = nullptr;
    QWidget* strip_ = nullptr;
    std::array<QWidget*, kTabs> contents_{};
    QVariantAnimation* switch_ = nullptr;
    double indicator_ = 0;  // the tab under the indicator, between two while sliding
    double page_ = 0;       // the content in view, between two while sliding
    double indicatorFrom_ = 0;
    double pageFrom_ = 0;
    std::array<MyIcon*, kTabs> icons_{};
    std::array<QVBoxLayout*, kTabs> columns_{};
    std::array<QWidget*, kTabs> titles_{};
    std::array<MyDivider*, kTabs> dividers_{};
    std::array<QScrollArea*, kTabs> scrolls_{};
    std::array<QWidget*, kTabs> lists_{};
    std::array<QString, kTabs> keys_;
    QString shownDocument_;  // the selected document last scrolled into view
    int selected_ = 0;
    bool visible_ = false;
};
