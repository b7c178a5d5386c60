#pragma once

#include "../Export.h"

#include <QMargins>
#include <QRect>

class QWidget;

namespace platform {

// Design-time layout: a control is aligned to an edge of its parent (or fills what the aligned
// controls leave), or keeps its distances to the anchored edges when the parent is resized.
// Positions are design pixels at 96 per inch.
//
// Coordinates of a control are relative to its parent's top-left corner, and anchors measure to
// the parent's edges. Aligned controls share the parent's client area: its whole rectangle less
// the design margins (a QGroupBox: 1 left, 14 top for the caption, 1 right, 1 bottom; any other
// parent: none; a page of a QTabWidget is the parent itself).
enum class Align { None, Top, Bottom, Left, Right, Client };
enum Anchor { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };

// Places `control` at `designRect` within its parent and keeps it laid out by these rules from
// then on; it is laid out at once. Aligned controls take their edge in the order they were
// placed, top and bottom first, then left and right, then the filling one: the first top one is
// uppermost, the first bottom one lowest. A Top or Bottom one takes its design height and the
// remaining width, a Left or Right one its design width and the remaining height; explicitly
// hidden ones take no room. Give aligned controls their design rectangle too: a parent's design
// size is taken from it. Without anchors on an axis a control keeps its centre's relative
// position on that axis. Placing a control again replaces its record and keeps its turn.
PLATFORM_API void place(QWidget* control, const QRect& designRect, Align align = Align::None,
                        int anchors = akLeft | akTop);
// The size of `parent` at design, which the anchors measure from. Without it a parent's design
// size is its own design rectangle when it is placed, else its size when its first child was
// placed. Call it for the window and for the pages of a QTabWidget.
PLATFORM_API void setDesignClientSize(QWidget* parent, const QSize& size);
// Replaces the default design margins of `parent`'s client area (see above).
PLATFORM_API void setDesignMargins(QWidget* parent, const QMargins& margins);
// Scales every placed control's design rectangle (and the fonts) below `top` by `factor`. A
// `top` that is not itself placed (the window) is resized by the same factor; a placed one keeps
// its own place.
PLATFORM_API void scaleDesign(QWidget* top, double factor);
// The design rectangle `control` was placed with (unscaled); empty when it was never placed.
PLATFORM_API QRect designRect(const QWidget* control);
// Replaces the design rectangle of a placed control, keeping its alignment and anchors.
PLATFORM_API void setDesignRect(QWidget* control, const QRect& designRect);
// Present pixels per design pixel for the controls of `parent` (the density correction).
PLATFORM_API double designScale(const QWidget* parent);
// Lays out the children of `parent` and of every widget below it now (normally this follows
// every resize of a parent and every show or hide of an aligned control). A hidden QTabWidget
// sizes its pages only when it is shown; their controls follow then.
PLATFORM_API void relayout(QWidget* parent);

} // namespace platform
