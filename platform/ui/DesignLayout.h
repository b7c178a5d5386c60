#pragma once

#include "../Export.h"

#include <QRect>

class QWidget;

namespace platform {

// Design-time layout: a control is aligned to an edge of its parent (or fills what the aligned
// controls leave), or keeps its distances to the anchored edges when the parent is resized.
// Positions are design pixels at 96 per inch.
enum class Align { None, Top, Bottom, Left, Right, Client };
enum Anchor { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };

// Places `control` at `designRect` within its parent's client area and keeps it laid out by
// these rules from then on. Aligned controls take their edge in the order they were placed,
// top and bottom first, then left and right, then the filling one.
PLATFORM_API void place(QWidget* control, const QRect& designRect, Align align = Align::None,
                        int anchors = akLeft | akTop);
// Scales every placed control's design rectangle (and the fonts) below `top` by `factor`.
PLATFORM_API void scaleDesign(QWidget* top, double factor);
// Lays out the children of `parent` now (normally this follows every resize).
PLATFORM_API void relayout(QWidget* parent);

} // namespace platform
