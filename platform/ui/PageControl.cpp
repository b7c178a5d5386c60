/*
 * Supplies a tab bar that does its own painting only while the current tab is hidden, and
 * otherwise leaves it to QTabBar.
 */
#include "PageControl.h"

#include <QStyleOptionTab>
#include <QStylePainter>
#include <QTabBar>

namespace platform {

namespace {

class PageTabBar : public QTabBar {
  public:
    using QTabBar::QTabBar;

  protected:
    void paintEvent(QPaintEvent* event) override {
        if (currentIndex() < 0 || isTabVisible(currentIndex()))
            return QTabBar::paintEvent(event);
        QStylePainter painter(this);
        for (int i = 0; i < count(); ++i) {
            if (!isTabVisible(i))
                continue;
            QStyleOptionTab tab;
            initStyleOption(&tab, i);
            tab.state &= ~QStyle::State_Selected;
            // Otherwise a neighbour could be drawn as if next to a selected tab.
            tab.selectedPosition = QStyleOptionTab::NotAdjacent;
            painter.drawControl(QStyle::CE_TabBarTab, tab);
        }
    }
};

} // namespace

TPageControl::TPageControl(QWidget* parent) : QTabWidget(parent) {
    // QTabWidget needs its tab bar set before any page is added.
    setTabBar(new PageTabBar(this));
}

} // namespace platform
