#pragma once

#include "../Export.h"

#include <QTabWidget>

namespace platform {

// A page control whose pages may have no tab (QTabBar::setTabVisible(false)). The tab bar draws
// the current tab raised even when it is hidden, which leaves a fragment of its caption at the
// bar's edge; here a hidden current tab is not drawn, and the visible tabs are drawn unselected.
class PLATFORM_API TPageControl : public QTabWidget {
  public:
    explicit TPageControl(QWidget* parent = nullptr);
};

} // namespace platform
