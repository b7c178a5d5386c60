#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QWidget;

// A design colour number: red in the lowest byte, then green, then blue.
inline QColor DesignColour(int value) {
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}
// A font of the design, by family and character height in pixels.
QFont DesignFont(const QString& family, int pixelHeight);
// Background (and, for text controls, base) colour of a control.
void SetColour(QWidget* control, const QColor& colour);
void SetTextColour(QWidget* control, const QColor& colour);
// The selected row of a list on the list's own light colour: a dark highlight with white text
// while the window is active, a lighter one with black text otherwise, so it stands out and
// stays readable either way (the style's own highlight may be the list's colour, or too light
// for white text).
void SetSelectionColours(QWidget* list);
// The same as style sheet rules for the items of a list that has a style sheet of its own, which
// takes the place of the palette there; `item` is its selector, e.g. "QTreeView::item".
QString SelectionStyleRules(const QString& item);
