#pragma once

#include "../Export.h"

#include <QProxyStyle>

class QWidget;

namespace platform {

// The look the design's sizes assume, on top of the application's style: a group box's caption
// sits on its frame line, the line at half the caption's height, and its client area starts 14
// pixels below its top (DesignLayout's margins). Everything else is the application style's.
class PLATFORM_API DesignStyle : public QProxyStyle {
  public:
    DesignStyle();

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget = nullptr) const override;
};

// Gives every group box below `window` the design style; the style belongs to the window, so
// other windows of the process keep theirs.
PLATFORM_API void applyDesignStyle(QWidget* window);

} // namespace platform
